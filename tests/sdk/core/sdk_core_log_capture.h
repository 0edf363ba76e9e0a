// Records what the SDK log writer writes, for tests that check exact messages.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "qel_common_internal.h"

struct SdkLogLine {
    int level;
    std::string tag;
    std::string line; // as the log file gets it, line feed included
    // The text after the bracketed prefix, without the line feed.
    bool endsWith(const std::string &a_msg) const
    {
        std::string m = a_msg + "\n";
        return line.size() >= m.size() && line.compare(line.size() - m.size(), m.size(), m) == 0;
    }
};

class SdkLogCapture {
public:
    SdkLogCapture() { qel_log_set_observer(&SdkLogCapture::observe, this); }
    ~SdkLogCapture() { qel_log_set_observer(nullptr, nullptr); }
    SdkLogCapture(const SdkLogCapture &) = delete;
    SdkLogCapture &operator=(const SdkLogCapture &) = delete;

    std::vector<SdkLogLine> take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<SdkLogLine> r;
        r.swap(m_lines);
        return r;
    }
    // Lines of one tag at or above a level (debug chatter filtered out).
    std::vector<SdkLogLine> take(const std::string &a_tag, int a_min_level = 1)
    {
        std::vector<SdkLogLine> r;
        for (auto &l : take())
            if (l.tag == a_tag && l.level >= a_min_level)
                r.push_back(l);
        return r;
    }

private:
    static void observe(qel_log_level a_level, const char *a_tag, const char *a_line, void *a_user)
    {
        auto *self = static_cast<SdkLogCapture *>(a_user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_lines.push_back({ static_cast<int>(a_level), a_tag ? a_tag : "", a_line ? a_line : "" });
    }
    std::mutex m_mutex;
    std::vector<SdkLogLine> m_lines;
};
