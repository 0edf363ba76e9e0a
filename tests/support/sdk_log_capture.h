// Test helper: records every line the SDK log writer produces while it lives.
//
// Lines are recorded as the log file would get them (no colour), without the final
// line feed, whether or not a log file is open. Only one capture may live at a time.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "qel_common.h"

struct SdkLogEntry {
    qel_log_level level;
    std::string tag;
    std::string line;
};

class SdkLogCapture
{
public:
    SdkLogCapture();
    ~SdkLogCapture();
    SdkLogCapture(const SdkLogCapture &) = delete;
    SdkLogCapture &operator=(const SdkLogCapture &) = delete;

    std::vector<SdkLogEntry> entries() const;
    std::vector<std::string> lines() const;
    // Number of recorded lines containing text.
    size_t count(const std::string &text) const;
    bool contains(const std::string &text) const { return count(text) > 0; }
    // Waits up to timeout_ms for a line containing text to be recorded (lines may come
    // from other threads, such as timer callbacks).
    bool waitFor(const std::string &text, int timeout_ms = 5000) const;
    void clear();

private:
    static void observe(qel_log_level level, const char *tag, const char *line, void *user);

    mutable std::mutex m_mutex;
    std::vector<SdkLogEntry> m_entries;
};
