/*
 * Registers this object as the SDK log observer for its lifetime, passing itself as the user
 * pointer. observe appends under the mutex, and the queries take the same lock, so lines logged
 * from other threads can be read.
 */
#include "sdk_log_capture.h"

#include <chrono>
#include <thread>

#include "qel_common_internal.h"

SdkLogCapture::SdkLogCapture() { qel_log_set_observer(&SdkLogCapture::observe, this); }

SdkLogCapture::~SdkLogCapture() { qel_log_set_observer(nullptr, nullptr); }

void SdkLogCapture::observe(qel_log_level level, const char *tag, const char *line, void *user)
{
    auto *self = static_cast<SdkLogCapture *>(user);
    // Only one trailing line feed is removed, so a line ending in two keeps one.
    std::string text(line);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_entries.push_back({level, tag, std::move(text)});
}

std::vector<SdkLogEntry> SdkLogCapture::entries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

std::vector<std::string> SdkLogCapture::lines() const
{
    std::vector<std::string> out;
    // entries() copies under the lock, and the strings are then gathered from the copy without
    // holding it.
    for (const auto &e : entries())
        out.push_back(e.line);
    return out;
}

size_t SdkLogCapture::count(const std::string &text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const auto &e : m_entries)
        if (e.line.find(text) != std::string::npos)
            n++;
    return n;
}

bool SdkLogCapture::waitFor(const std::string &text, int timeout_ms) const
{
    // Polls every 2 ms without spinning any event loop; with a zero timeout the text is still
    // checked once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!contains(text)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void SdkLogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}
