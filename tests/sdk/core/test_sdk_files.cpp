// File tests, directory trees, removal, whole-file reads and path arithmetic.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "qel_file_utils.h"
#include "sdk_core_test_util.h"

namespace {

// Turns a malloc'd string from the library into a std::string and frees it, so every call site can
// compare without leaking; a null result becomes "<null>" so the comparison fails readably instead
// of building a string from null.
std::string take(char *a_text)
{
    std::string r = a_text ? a_text : "<null>";
    free(a_text);
    return r;
}

class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own scratch directory; an empty name means it could not be made, and
        // the assertion stops the test before any path is built on it.
        m_dir = sdkMakeScratchDir("qelfiles");
        ASSERT_FALSE(m_dir.empty());
    }
    // Runs after every test, also after a failed assertion, so the scratch tree never outlives its
    // test.
    void TearDown() override { qel_rm_rf(m_dir.c_str()); }
    std::string path(const std::string &a_rel) const { return m_dir + "/" + a_rel; }
    void write(const std::string &a_rel, const std::string &a_data) const
    {
        // Binary mode writes bytes as given, including the embedded NUL used in GetContents; the
        // temporary stream closes at the end of the statement, so the file is complete before the
        // next line reads it.
        std::ofstream(path(a_rel), std::ios::binary) << a_data;
    }
    std::string m_dir;
};

TEST_F(FilesTest, Tests)
{
    write("f", "x");
    mkdir(path("d").c_str(), 0755);
    EXPECT_EQ(qel_file_test(path("f").c_str()), 1);
    // A directory is not accepted by qel_file_simple_test, and a null path gives 0 rather than a
    // crash.
    EXPECT_EQ(qel_file_simple_test(path("d").c_str()), 0);
    EXPECT_EQ(qel_file_test(nullptr), 0);
    EXPECT_EQ(qel_dir_test(path("d").c_str()), 1);
    EXPECT_EQ(qel_dir_test(path("f").c_str()), 0);
    EXPECT_EQ(qel_dir_test(path("none").c_str()), 0);
    EXPECT_EQ(qel_file_mv(), -1);
    EXPECT_EQ(qel_valid_ascii_symbols("plain text"), 1);
    // A UTF-8 byte above 0x7F fails the ASCII check, while a null string passes it.
    EXPECT_EQ(qel_valid_ascii_symbols("caf\xC3\xA9"), 0);
    EXPECT_EQ(qel_valid_ascii_symbols(nullptr), 1);
}

TEST_F(FilesTest, MkdirWithParents)
{
    // Works from inside the scratch dir so the relative "a/b/c" lands there; the return to "/" at
    // the end keeps later tests from running inside a directory TearDown deletes.
    ASSERT_EQ(chdir(m_dir.c_str()), 0);
    EXPECT_EQ(qel_mkdir_with_parents("a/b/c"), 0);
    EXPECT_EQ(qel_dir_test("a"), 1);
    EXPECT_EQ(qel_dir_test("a/b/c"), 1);
    // Doubled and trailing separators are skipped, giving the plain tree x/y/z.
    EXPECT_EQ(qel_mkdir_with_parents(path("x//y///z/").c_str()), 0);
    EXPECT_EQ(qel_dir_test(path("x/y/z").c_str()), 1);
    // A tree that already exists counts as success.
    EXPECT_EQ(qel_mkdir_with_parents(path("x/y").c_str()), 0) << "existing tree";
    write("file", "");
    errno = 0;
    // A regular file in the middle of the path fails with ENOTDIR; errno is cleared first so the
    // check sees only what this call set.
    EXPECT_EQ(qel_mkdir_with_parents(path("file/sub").c_str()), -1);
    EXPECT_EQ(errno, ENOTDIR);
    errno = 0;
    // An empty path is refused with EINVAL; a null path also gives -1, but its errno is not
    // checked.
    EXPECT_EQ(qel_mkdir_with_parents(""), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qel_mkdir_with_parents(nullptr), -1);
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FilesTest, RemovalNeverFollowsLinks)
{
    mkdir(path("outside").c_str(), 0755);
    write("outside/keep", "precious");
    ASSERT_EQ(qel_mkdir_with_parents(path("tree/sub/deeper").c_str()), 0);
    write("tree/a", "1");
    write("tree/sub/b", "2");
    // One link to a directory and one to a file sit inside the tree; removal must delete the links
    // themselves and leave everything under outside in place.
    ASSERT_EQ(symlink(path("outside").c_str(), path("tree/sub/link").c_str()), 0);
    ASSERT_EQ(symlink(path("outside/keep").c_str(), path("tree/filelink").c_str()), 0);
    EXPECT_EQ(qel_rm_rf(path("tree").c_str()), 0);
    EXPECT_EQ(access(path("tree").c_str(), F_OK), -1);
    EXPECT_EQ(qel_file_test(path("outside/keep").c_str()), 1);
    // A link given as the path itself is removed, not its target.
    ASSERT_EQ(symlink(path("outside").c_str(), path("toplink").c_str()), 0);
    EXPECT_EQ(qel_rm_rf(path("toplink").c_str()), 0);
    EXPECT_EQ(qel_file_test(path("outside/keep").c_str()), 1);
    EXPECT_EQ(qel_rm_rf(path("outside/keep").c_str()), 0);
    // A path that does not exist gives a nonzero result, not success.
    EXPECT_NE(qel_rm_rf(path("missing").c_str()), 0);
}

TEST_F(FilesTest, GetContents)
{
    char *data = nullptr;
    // len starts at 99 so the empty-file read has to overwrite it with 0.
    size_t len = 99;
    write("empty", "");
    ASSERT_TRUE(qel_file_get_contents(path("empty").c_str(), &data, &len));
    EXPECT_EQ(len, 0u);
    // Even an empty file yields an allocated, NUL-terminated buffer that the caller frees.
    EXPECT_STREQ(data, "");
    free(data);

    std::string big(10000, 'z');
    // A NUL in the middle shows the length comes from the read, not strlen, and the check after it
    // shows one more terminator follows the data.
    big[5000] = '\0';
    write("big", big);
    ASSERT_TRUE(qel_file_get_contents(path("big").c_str(), &data, &len));
    EXPECT_EQ(std::string(data, len), big);
    EXPECT_EQ(data[len], '\0');
    free(data);

    // Size 0 by stat, content by reading: the stream path.
    ASSERT_TRUE(qel_file_get_contents("/proc/self/status", &data, &len));
    EXPECT_GT(len, 0u);
    // The status text holds no NUL, so strlen must equal the reported length.
    EXPECT_EQ(strlen(data), len);
    EXPECT_NE(std::string(data).find("Name:"), std::string::npos);
    free(data);

    // A pipe opened through /proc/self/fd is a stream whose size is not known up front; the writer
    // runs on its own thread so data can arrive while the read is in progress, and closing the
    // write end gives the reader its end of file.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string piped(20000, 'p');
    std::thread writer([&] {
        EXPECT_EQ(::write(fds[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
        close(fds[1]);
    });
    std::string fdpath = "/proc/self/fd/" + std::to_string(fds[0]);
    ASSERT_TRUE(qel_file_get_contents(fdpath.c_str(), &data, &len));
    // Joined before the read end is closed and before the content is checked, so the writer's own
    // check has finished.
    writer.join();
    close(fds[0]);
    EXPECT_EQ(std::string(data, len), piped);
    free(data);

    // data is preset to a non-null value so the failing read must reset it to nullptr and len to
    // 0.
    data = reinterpret_cast<char *>(1);
    EXPECT_FALSE(qel_file_get_contents(path("missing").c_str(), &data, &len));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, 0u);
    // Capture starts after the missing-file call; the null path and the null output pointer each
    // log one line, the first ending in "Sanity check error".
    SdkLogCapture log;
    EXPECT_FALSE(qel_file_get_contents(nullptr, &data, &len));
    EXPECT_FALSE(qel_file_get_contents(path("big").c_str(), nullptr, &len));
    auto lines = sdkTakeLog(log, "file_utils");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Sanity check error"));
}

TEST_F(FilesTest, SubsAndCurrentDir)
{
    ASSERT_EQ(qel_mkdir_with_parents(path("one").c_str()), 0);
    ASSERT_EQ(qel_mkdir_with_parents(path("two/inner").c_str()), 0);
    write("file", "x");
    // With a plain file and a link to a directory beside the two real directories, the set below
    // shows that only real subdirectories are listed and that "two/inner" is not reached.
    ASSERT_EQ(symlink(path("one").c_str(), path("link").c_str()), 0);
    std::set<std::string> names;
    qel_subs_t *subs = qel_get_subs(m_dir.c_str());
    for (qel_subs_t *s = subs; s; s = s->next)
        names.insert(s->name);
    qel_subs_free(subs);
    EXPECT_EQ(names, (std::set<std::string>{"one", "two"}));
    // A regular file and an empty directory both give nullptr, so null covers no subdirectories as
    // well as an unusable path.
    EXPECT_EQ(qel_get_subs(path("file").c_str()), nullptr);
    EXPECT_EQ(qel_get_subs(path("one").c_str()), nullptr);

    ASSERT_EQ(chdir(path("two").c_str()), 0);
    // A PWD naming another place must be ignored in favour of the resolved real path; once PWD
    // names the current directory it is returned as given.
    setenv("PWD", "/nowhere/else", 1);
    char real[4096];
    ASSERT_NE(realpath(".", real), nullptr);
    EXPECT_EQ(take(qel_get_current_dir()), real);
    setenv("PWD", path("two").c_str(), 1);
    EXPECT_EQ(take(qel_get_current_dir()), path("two"));
    ASSERT_EQ(chdir("/"), 0);
}

TEST(Paths, Basics)
{
    // Each row gives input, basename and dirname: trailing and repeated separators are ignored, an
    // all-slash path gives "/" for both, and an empty or bare name has dirname ".".
    struct {
        const char *in, *base, *dir;
    } cases[] = {
        {"/a/b///", "b", "/a/b"}, {"///", "/", "/"},  {"", ".", "."},        {"/a/b", "b", "/a"},
        {"/a", "a", "/"},         {"a//b", "b", "a"}, {"name", "name", "."},
    };
    for (auto &c : cases) {
        EXPECT_EQ(take(qel_path_get_basename(c.in)), c.base) << c.in;
        EXPECT_EQ(take(qel_path_get_dirname(c.in)), c.dir) << c.in;
    }
    // The extension is whatever follows the last dot, even across a separator, so "dir.d/file"
    // gives "d/file"; a leading dot as in ".hidden" or no dot gives null, and the result is not
    // freed here.
    struct {
        const char *in;
        const char *ext;
    } exts[] = {{"dir.d/file", "d/file"}, {".hidden", nullptr}, {"a.txt", "txt"},
                {"x", nullptr},           {"noext", nullptr},   {"a.b.c", "c"}};
    for (auto &c : exts) {
        const char *e = qel_path_get_ext(c.in);
        EXPECT_EQ(e ? std::string(e) : "<null>", c.ext ? c.ext : "<null>") << c.in;
    }
    EXPECT_TRUE(qel_path_is_absolute("/x"));
    EXPECT_FALSE(qel_path_is_absolute("x"));
    // skip_root returns what follows the root: every leading slash of a plain absolute path, or
    // for "//host/share" everything through the share and its slash; "//host" alone skips only the
    // slashes, and a relative path gives null.
    struct {
        const char *in;
        const char *rest;
    } roots[] = {{"/a/b", "a/b"},      {"///a", "a"},      {"//host/share/rest", "rest"},
                 {"//host/share", ""}, {"//host", "host"}, {"rel", nullptr}};
    for (auto &c : roots) {
        const char *r = qel_path_skip_root(c.in);
        EXPECT_EQ(r ? std::string(r) : "<null>", c.rest ? c.rest : "<null>") << c.in;
    }
    SdkLogCapture log;
    EXPECT_FALSE(qel_path_is_absolute(nullptr));
    EXPECT_EQ(qel_path_skip_root(nullptr), nullptr);
    EXPECT_EQ(qel_path_get_basename(nullptr), nullptr);
    // Each of the three null arguments logs exactly one line.
    EXPECT_EQ(sdkTakeLog(log, "file_utils").size(), 3u);
    free(qel_path_get_dirname("/a/b"));
    // The dirname call logs its argument and the base it computed; these two lines are read with
    // the extra 0 argument to sdkTakeLog.
    auto lines = sdkTakeLog(log, "file_utils", 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "qel_path_get_dirname(a_file_name=\"/a/b\")"));
    EXPECT_TRUE(sdkEndsWith(lines[1], "l_base=/a"));
}

TEST(Paths, Join)
{
    // build_filename keeps a leading separator on the first element and a trailing one on the
    // last, drops them between elements, and skips empty elements, as "" before "x" shows.
    EXPECT_EQ(take(qel_build_filename("/a/", "/b", "c/", nullptr)), "/a/b/c/");
    EXPECT_EQ(take(qel_build_filename("", "x", nullptr)), "x");
    // Elements made only of separators: alone they are kept, "/" then "a" gives "/a", and a middle
    // "//" adds nothing between "a" and "b".
    EXPECT_EQ(take(qel_build_path("/", "//", nullptr)), "//");
    EXPECT_EQ(take(qel_build_path("/", "/", "a", nullptr)), "/a");
    EXPECT_EQ(take(qel_build_path("/", "a", "/", nullptr)), "a/");
    EXPECT_EQ(take(qel_build_path("/", "a", "//", "b", nullptr)), "a/b");
    // A multi-character separator is handled the same way as "/".
    EXPECT_EQ(take(qel_build_path("::", "::a::", "::b", nullptr)), "::a::b");
    EXPECT_EQ(take(qel_build_path("/", "", "", nullptr)), "");
    EXPECT_EQ(take(qel_build_path("/", nullptr)), "");
    char *elems[] = {const_cast<char *>("x/"), const_cast<char *>(""), const_cast<char *>("/y"), nullptr};
    // The array form takes a null-terminated list and skips the empty middle element.
    EXPECT_EQ(take(qel_build_pathv("/", elems)), "x/y");
    // Between elements there is exactly one separator, whatever the elements carry.
    std::mt19937 rng(23);
    const char *pieces[] = {"", "/", "//", "a", "a/", "/b", "c//", "//d//"};
    for (int i = 0; i < 2000; i++) {
        const char *e[4];
        for (auto &x : e)
            x = pieces[rng() % 8];
        std::string r = take(qel_build_filename(e[0], e[1], e[2], e[3], nullptr));
        // Leading and trailing runs of '/' are left out of the check, since the first and last
        // elements may keep theirs; a result of only slashes has no inner part and is skipped.
        size_t first = r.find_first_not_of('/'), last = r.find_last_not_of('/');
        if (first != std::string::npos) {
            ASSERT_EQ(r.substr(first, last - first + 1).find("//"), std::string::npos) << r;
        }
    }
    SdkLogCapture log;
    // A null separator gives null and one log line.
    EXPECT_EQ(qel_build_path(nullptr, "a", nullptr), nullptr);
    EXPECT_EQ(sdkTakeLog(log, "file_utils").size(), 1u);
}

TEST(Paths, Canonicalize)
{
    // Each row gives path, base and expected result: a relative path is resolved against the base,
    // ".." at the root stays at "/", "//host/share" and a bare "//a" keep two leading slashes
    // while three or more collapse to one.
    struct {
        const char *path, *rel, *out;
    } cases[] = {
        {"../x/./y//", "/a/b", "/a/x/y"},
        {"/..", nullptr, "/"},
        {"/a/../../b", nullptr, "/b"},
        {"//host/share/x/../y", nullptr, "//host/share/y"},
        {"//a", nullptr, "//a"},
        {"///a//b/", nullptr, "/a/b"},
        {"/%%x/%y%", nullptr, "/x/y%"},
        {"c", "/", "/c"},
        {"/", nullptr, "/"},
    };
    for (auto &c : cases) {
        std::string once = take(qel_canonicalize_filename(c.path, c.rel));
        EXPECT_EQ(once, c.out) << c.path;
        // Feeding each result back in with no base must leave it unchanged.
        EXPECT_EQ(take(qel_canonicalize_filename(once.c_str(), nullptr)), once) << "idempotent: " << c.path;
    }
    // With no base and PWD unset, the current directory comes from the real working directory, so
    // the expectation uses realpath of /tmp, which may itself be a link.
    ASSERT_EQ(chdir("/tmp"), 0);
    unsetenv("PWD");
    char real[4096];
    ASSERT_NE(realpath("/tmp", real), nullptr);
    EXPECT_EQ(take(qel_canonicalize_filename("q/../r", nullptr)), std::string(real) + "/r");
    SdkLogCapture log;
    // A relative base is refused with null and one log line.
    EXPECT_EQ(qel_canonicalize_filename("x", "relative"), nullptr);
    EXPECT_EQ(sdkTakeLog(log, "file_utils").size(), 1u);
}

// Random paths over "a", ".", "/" and "%": the canonical form is absolute, stable, and has
// no dot components, no doubled separator behind the root and no trailing separator.
TEST(Paths, CanonicalFormProperties)
{
    std::mt19937 rng(17);
    const char symbols[] = {'a', '.', '/', '%', 'b'};
    for (int i = 0; i < 3000; i++) {
        // Every input starts with "/" so it is absolute and needs no base; up to 23 random symbols
        // follow.
        std::string p = "/";
        for (size_t n = rng() % 24; n > 0; n--)
            p.push_back(symbols[rng() % sizeof(symbols)]);
        std::string c = take(qel_canonicalize_filename(p.c_str(), nullptr));
        ASSERT_EQ(c[0], '/') << p;
        ASSERT_EQ(take(qel_canonicalize_filename(c.c_str(), nullptr)), c) << p;
        // A "//host/share/" root is kept as it stands; the rules hold behind it.
        std::string body = c.substr(static_cast<size_t>(qel_path_skip_root(c.c_str()) - c.c_str()));
        if (!body.empty()) {
            // A trailing separator is allowed only when nothing follows the root, as for "/"
            // itself.
            ASSERT_NE(c.back(), '/') << p << " -> " << c;
        }
        ASSERT_EQ(body.find("//"), std::string::npos) << p << " -> " << c;
        // Padding both ends with '/' lets one search catch "." or ".." as the first, a middle or
        // the last component.
        std::string padded = "/" + body + "/";
        ASSERT_EQ(padded.find("/./"), std::string::npos) << p << " -> " << c;
        ASSERT_EQ(padded.find("/../"), std::string::npos) << p << " -> " << c;
    }
}

TEST(SdkCoreCommaLocale, EveryTestAgain) { sdkRunAllUnderCommaLocale(); }

} // namespace
