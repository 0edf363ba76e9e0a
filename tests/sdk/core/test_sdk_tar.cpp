// The ustar writer, read back by Python's tarfile and by tar itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "qel_file_utils.h"
#include "sdk_core_test_util.h"

namespace {

// Each test gets a fresh scratch folder holding src/f (3 bytes) and src/sub/g (700 bytes).
// TearDown removes the whole folder.
class TarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = sdkMakeScratchDir("qeltar");
        ASSERT_FALSE(m_dir.empty());
        ASSERT_EQ(qel_mkdir_with_parents((m_dir + "/src/sub").c_str()), 0);
        write("src/f", "abc");
        // 700 bytes needs two 512-byte data blocks, so the entry's data does not fit in one block.
        write("src/sub/g", std::string(700, 'g'));
    }
    void TearDown() override { qel_rm_rf(m_dir.c_str()); }
    void write(const std::string &a_rel, const std::string &a_data)
    {
        // The temporary stream writes and closes at the end of the statement, so the file is
        // complete before it is archived.
        std::ofstream(m_dir + "/" + a_rel, std::ios::binary) << a_data;
    }
    std::string read(const std::string &a_path)
    {
        std::ifstream in(a_path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string run(const std::string &a_cmd)
    {
        std::string out;
        // popen runs the command through the shell. A nonzero status from pclose records a
        // nonfatal failure, but the output is still returned for the checks that follow.
        FILE *p = popen(a_cmd.c_str(), "r");
        if (!p)
            return "<popen failed>";
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << a_cmd;
        return out;
    }
    // "name size" lines from Python's tarfile, content checked there too.
    std::string pythonList(const std::string &a_tar)
    {
        // For each member the script checks that the bytes read equal the header size. It prints
        // the name (with a trailing slash for directories), the size, and either "dir" or the
        // first three bytes of data.
        std::ofstream(m_dir + "/list.py") << R"(import sys, tarfile
with tarfile.open(sys.argv[1], "r:") as t:
    for m in t.getmembers():
        data = t.extractfile(m).read() if m.isfile() else b""
        assert len(data) == m.size
        print(m.name + ("/" if m.isdir() else ""), m.size, "dir" if m.isdir() else data[:3].decode())
)";
        return run("python3 " + m_dir + "/list.py " + a_tar);
    }
    std::string m_dir;
};

TEST_F(TarTest, ArchiveReadsBackWithBothTools)
{
    std::string tar = m_dir + "/out.tar";
    // A longer file already sits at the output path; no 'J' may remain afterwards, so the writer
    // must truncate the file rather than write over its start.
    write("out.tar", std::string(100000, 'J')); // an older, longer file leaves nothing behind
    ASSERT_EQ(qel_tar_directory((m_dir + "/src").c_str(), tar.c_str()), 1);
    std::string bytes = read(tar);
    // src/, src/f + 1 data block, src/sub/, src/sub/g + 2 data blocks, 2 end blocks
    ASSERT_EQ(bytes.size(), 512u * 9);
    EXPECT_EQ(bytes.find('J'), std::string::npos);

    std::string listed = pythonList(tar);
    for (const char *line : {"src/ 0 dir\n", "src/f 3 abc\n", "src/sub/ 0 dir\n", "src/sub/g 700 ggg\n"})
        EXPECT_NE(listed.find(line), std::string::npos) << line << " in\n" << listed;
    // A directory's line must carry its size and "dir", not end right after the name.
    EXPECT_EQ(listed.find("src/\n"), std::string::npos);
    EXPECT_LT(listed.find("src/sub/ "), listed.find("src/sub/g ")) << "a directory precedes its entries";

    // 2>&1 sends tar's own complaints into the text that is printed on a failure.
    std::string tv = run("tar -tvf " + tar + " 2>&1");
    for (const char *name : {" src/\n", " src/f\n", " src/sub/\n", " src/sub/g\n"})
        EXPECT_NE(tv.find(name), std::string::npos) << name << " in\n" << tv;
    EXPECT_NE(tv.find("-rw-r--r--"), std::string::npos) << tv;
    // The directory mode 777 matches the "0000777" in the first header's mode field.
    EXPECT_NE(tv.find("drwxrwxrwx"), std::string::npos) << tv;

    // Fixed offsets of the first header and every checksum.
    const char *h = bytes.data();
    // ustar header layout: the name is at 0, the mode at 100, the size at 124, the type flag at
    // 156 ('5' marks a directory) and the magic at 257.
    EXPECT_STREQ(h, "src/");
    EXPECT_STREQ(h + 100, "0000777");
    EXPECT_STREQ(h + 124, "0");
    EXPECT_EQ(h[156], '5');
    EXPECT_EQ(std::string(h + 257, 6), std::string("ustar\0", 6));
    // Walks every 512-byte block except the two final zero blocks. Headers are told apart by the
    // 'u' of the magic, which the data blocks here ("abc" padded with zeros, and 'g' bytes) never
    // hold at offset 257.
    for (size_t off = 0; off + 512 <= bytes.size() - 1024; off += 512) {
        std::string block = bytes.substr(off, 512);
        if (block[257] != 'u')
            continue; // a data block
        unsigned sum = 0;
        for (size_t i = 0; i < 512; i++)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
        // The field holds seven octal digits followed by a space at 155.
        EXPECT_EQ(strtoul(block.substr(148, 7).c_str(), nullptr, 8), sum) << "header at " << off;
        EXPECT_EQ(block[155], ' ');
    }
    EXPECT_EQ(bytes.substr(bytes.size() - 1024), std::string(1024, '\0'));
}

TEST_F(TarTest, SingleFileAndFailures)
{
    std::string tar = m_dir + "/one.tar";
    // Archiving a single file gives one entry named by the file's base name.
    ASSERT_EQ(qel_tar_directory((m_dir + "/src/f").c_str(), tar.c_str()), 1);
    EXPECT_EQ(pythonList(tar), "f 3 abc\n");

    SdkLogCapture log;
    EXPECT_EQ(qel_tar_directory((m_dir + "/missing").c_str(), tar.c_str()), 0);
    // Even when the input cannot be opened, the two zero end blocks are written and the call
    // returns 0.
    EXPECT_EQ(read(tar), std::string(1024, '\0')) << "end blocks are written after a failed walk";
    // The output's folder does not exist, so this call fails before any walk. Together with the
    // call above it leaves exactly two lines in the log.
    EXPECT_EQ(qel_tar_directory((m_dir + "/src").c_str(), (m_dir + "/no/such/dir/x.tar").c_str()), 0);
    auto lines = sdkTakeLog(log, "file_utils");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "Failed to open input directory"));
    EXPECT_TRUE(sdkEndsWith(lines[1], "Failed to open output file"));
    EXPECT_EQ(lines[1].level, 7);
}

// Time fields hold 11 octal digits: times beyond them are clamped.
TEST_F(TarTest, OutOfRangeTimes)
{
    // Each case pairs an mtime with the octal text expected at offset 136. 1000 is 01750 in octal
    // and -1 is clamped to 0. 2^33 is one more than 8^11 - 1, the largest value 11 octal digits
    // can hold, so it is clamped to 77777777777.
    struct {
        int64_t mtime;
        std::string field;
    } cases[] = {
        {1000, "1750"},
        {-1, "0"},
        {int64_t(1) << 33, "77777777777"},
    };
    const std::string file = m_dir + "/src/f", tar = m_dir + "/t.tar";
    std::string skipped;
    for (auto &c : cases) {
        // If time_t is narrower than 64 bits, the round trip changes the value; that case is
        // listed and reported as a skip at the end.
        if ((int64_t)(time_t)c.mtime != c.mtime) {
            skipped += " " + std::to_string(c.mtime);
            continue;
        }
        // The same time is given for both access and modification.
        struct timespec ts[2] = {{(time_t)c.mtime, 0}, {(time_t)c.mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), ts, 0), 0) << c.mtime;
        ASSERT_EQ(qel_tar_directory(file.c_str(), tar.c_str()), 1);
        std::string hdr = read(tar).substr(0, 512);
        EXPECT_EQ(std::string(hdr.c_str() + 136), c.field) << c.mtime;
        // A too-long time field would run into the checksum; the space at 155 shows that the
        // checksum still ends where it should.
        EXPECT_EQ(hdr[148 + 7], ' ') << "the checksum field is intact";
    }
    if (!skipped.empty())
        GTEST_SKIP() << "a " << 8 * sizeof(time_t) << "-bit time_t cannot hold the file times" << skipped;
}

// Size fields hold 11 octal digits: a file too large for them fails its entry before
// anything of it is read.
TEST_F(TarTest, OutOfRangeSize)
{
    const std::string huge = m_dir + "/src/huge", tar = m_dir + "/t.tar";
    FILE *f = fopen(huge.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Sparse, and far larger than memory: reading it first would fail differently or crash.
    const bool made = ftruncate(fileno(f), off_t(1) << 40) == 0;
    fclose(f);
    // A file system that cannot hold the sparse file skips the test rather than failing it.
    if (!made)
        GTEST_SKIP() << "the scratch file system refuses a sparse 1 TiB file";
    SdkLogCapture log;
    // 2^40 bytes is far beyond the 8^11 - 1 that the size field can hold. The entry is refused
    // with two log lines, and the archive keeps only its end blocks, since this file was its only
    // entry.
    EXPECT_EQ(qel_tar_directory(huge.c_str(), tar.c_str()), 0);
    auto lines = sdkTakeLog(log, "file_utils");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(sdkEndsWith(lines[0], "File too large for the archive: huge"));
    EXPECT_TRUE(sdkEndsWith(lines[1], "Failed to add file to tar"));
    EXPECT_EQ(read(tar), std::string(1024, '\0'));
}

TEST_F(TarTest, LinksPipesAndLongNames)
{
    // A link loop and a pipe would hang or recurse without end if they were followed.
    ASSERT_EQ(symlink((m_dir + "/src").c_str(), (m_dir + "/src/sub/loop").c_str()), 0);
    // A FIFO has no writer here, so opening it for reading would block.
    ASSERT_EQ(mkfifo((m_dir + "/src/pipe").c_str(), 0644), 0);
    std::string deep = "src";
    // Six 20-letter folders make "src" plus 126 characters. With "/leaf" the path is 134
    // characters, longer than the 100-byte name field at offset 0.
    for (int i = 0; i < 6; i++) {
        deep += "/" + std::string(20, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir((m_dir + "/" + deep).c_str(), 0755), 0);
    }
    write(deep + "/leaf", "xyz");
    SdkLogCapture log;
    std::string tar = m_dir + "/odd.tar";
    ASSERT_EQ(qel_tar_directory((m_dir + "/src").c_str(), tar.c_str()), 1);
    auto lines = sdkTakeLog(log, "file_utils");
    // One skip message each for the link and the pipe; the archive as a whole still succeeds.
    ASSERT_EQ(lines.size(), 2u);
    for (auto &l : lines)
        EXPECT_NE(l.line.find("not a regular file or directory"), std::string::npos) << l.line;

    std::string listed = pythonList(tar);
    EXPECT_NE(listed.find(deep + "/leaf 3 xyz\n"), std::string::npos) << "long names keep their full path\n" << listed;
    EXPECT_EQ(listed.find("loop"), std::string::npos);
    EXPECT_EQ(listed.find("pipe"), std::string::npos);
    EXPECT_NE(run("tar -tf " + tar).find(deep + "/leaf\n"), std::string::npos);
}

TEST(SdkCoreCommaLocale, EveryTestAgain) { sdkRunAllUnderCommaLocale(); }

} // namespace
