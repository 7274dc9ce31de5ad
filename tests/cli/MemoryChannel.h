#pragma once
// A standard output for tests: keeps what was written, and can fail a write or a close with a
// given reason, or hold writes until the test lets them go (a reader that stopped reading).
#include "output/ErrorOutput.h"
#include "output/OutputChannel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class MemoryChannel final : public cli::IOutputChannel {
public:
    std::optional<std::string> Write(const char* data, size_t size) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_writes;
        m_largestWrite = std::max(m_largestWrite, size);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_held; });
        if (m_writeError && m_writes > m_failAfter)
            return m_writeError;
        if (m_delay.count() > 0) {
            lock.unlock();
            std::this_thread::sleep_for(m_delay);
            lock.lock();
        }
        m_text.append(data, size);
        m_changed.notify_all();
        return std::nullopt;
    }
    std::optional<std::string> Close() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        return m_closeError;
    }

    // Writes after the first `after` fail with `why`.
    void FailWrites(std::string why, int after = 0)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writeError = std::move(why);
        m_failAfter = after;
    }
    void FailClose(std::string why) { m_closeError = std::move(why); }
    // While held, a write blocks (after counting itself).
    void Hold(bool held)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = held;
        m_changed.notify_all();
    }
    // Each write takes this long: a reader that drains slowly but steadily.
    void SlowDown(std::chrono::milliseconds perWrite)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_delay = perWrite;
    }
    int Writes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writes;
    }
    size_t LargestWrite() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_largestWrite;
    }
    void WaitForWrites(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_writes >= count; });
    }
    // Waits (at most a minute) until what was written ends with `end`.
    bool WaitForEnd(const std::string& end)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(1), [&] {
            return m_text.size() >= end.size() && m_text.compare(m_text.size() - end.size(), end.size(), end) == 0;
        });
    }
    std::string Text() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }
    bool Closed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_text;
    std::optional<std::string> m_writeError, m_closeError;
    int m_failAfter = 0;
    int m_writes = 0;
    size_t m_largestWrite = 0;
    std::chrono::milliseconds m_delay{0};
    bool m_held = false;
    bool m_closed = false;
};

// Standard error for tests: keeps what was written.
class StringErrorOutput final : public cli::ErrorOutput {
public:
    void Write(std::string_view text) override { m_text.append(text); }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};
