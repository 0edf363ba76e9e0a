// Small helpers of the SDK core tests: scratch folders, a Python model run over inputs,
// the shared log capture filtered by tag, and a second run under a ',' decimal locale.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "sdk_log_capture.h"

// A new empty folder below the test's temporary folder.
inline std::string sdkMakeScratchDir(const std::string &a_prefix)
{
    std::string base = ::testing::TempDir();
    if (base.empty() || base.back() != '/')
        base += '/';
    base += a_prefix + "XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

inline bool sdkHavePython() { return std::system("python3 -c 'pass' >/dev/null 2>&1") == 0; }

// Runs a Python script that reads one hex-encoded input per line from the file named by
// sys.argv[1] and prints one answer line per input; returns the answers.
inline std::vector<std::string> sdkRunPythonModel(const std::string &a_script, const std::vector<std::string> &a_inputs)
{
    std::string dir = sdkMakeScratchDir("pymodel");
    if (dir.empty())
        return {};
    std::string py = dir + "/model.py", in_path = dir + "/in.txt", out_path = dir + "/out.txt";
    std::ofstream(py) << a_script;
    {
        std::ofstream in(in_path);
        for (const auto &b : a_inputs) {
            for (unsigned char c : b) {
                char hx[3];
                snprintf(hx, sizeof(hx), "%02x", c);
                in << hx;
            }
            in << "\n";
        }
    }
    std::vector<std::string> out;
    if (std::system(("python3 " + py + " " + in_path + " > " + out_path).c_str()) != 0)
        return out;
    std::ifstream res(out_path);
    for (std::string line; std::getline(res, line);)
        out.push_back(line);
    return out;
}

// Takes the recorded lines of one tag at or above a level (debug chatter filtered out)
// and clears the capture.
inline std::vector<SdkLogEntry> sdkTakeLog(SdkLogCapture &a_log, const std::string &a_tag, int a_min_level = 1)
{
    std::vector<SdkLogEntry> r;
    for (auto &e : a_log.entries())
        if (e.tag == a_tag && static_cast<int>(e.level) >= a_min_level)
            r.push_back(e);
    a_log.clear();
    return r;
}

inline bool sdkEndsWith(const SdkLogEntry &a_entry, const std::string &a_msg)
{
    const std::string &l = a_entry.line;
    return l.size() >= a_msg.size() && l.compare(l.size() - a_msg.size(), a_msg.size(), a_msg) == 0;
}

// A locale whose decimal separator is ',', or "" when the machine has none.
inline std::string sdkFindCommaLocale()
{
    std::string saved = setlocale(LC_NUMERIC, nullptr);
    std::string found;
    for (const char *c : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (setlocale(LC_NUMERIC, c) && localeconv()->decimal_point[0] == ',') {
            found = c;
            break;
        }
    setlocale(LC_NUMERIC, saved.c_str());
    return found;
}

// Runs every other test of this program once more in a child whose whole environment
// selects a ',' decimal locale (the test program's main adopts it, as the product does).
// Inside that child the same call only checks that the locale really took effect.
inline void sdkRunAllUnderCommaLocale()
{
    const char *kChildMark = "OSTREL_SDK_COMMA_LOCALE_CHILD";
    if (getenv(kChildMark)) {
        EXPECT_STREQ(localeconv()->decimal_point, ",") << "the child did not adopt the locale";
        return;
    }
    const std::string loc = sdkFindCommaLocale();
    if (loc.empty())
        GTEST_SKIP() << "no locale with a ',' decimal separator is installed (scripts/setup-deps.sh makes one)";
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    exe[n] = '\0';
    const std::string dir = sdkMakeScratchDir("commaloc");
    ASSERT_FALSE(dir.empty());
    const std::string out = dir + "/out.txt";
    // A cross-built program runs through the emulator that ctest ran this one with.
    const char *emulator = getenv("OSTREL_TEST_EMULATOR");
    const std::string cmd = std::string(kChildMark) + "=1 LC_ALL=" + loc + " LANG=" + loc + " " +
                            (emulator ? emulator : "") + " '" + exe + "' --gtest_brief=1 > '" + out + "' 2>&1";
    int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(rc, 0) << "under " << loc << ":\n" << text.str();
}
