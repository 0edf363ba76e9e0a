// Small helpers of the SDK core tests: scratch folders and a Python model run over inputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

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
