#include "output/OutputWriter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace cli {

using Clock = std::chrono::steady_clock;

struct OutputWriter::State {
    std::shared_ptr<IOutputChannel> channel;
    std::function<void()> onFailure;
    size_t queueBytes;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    size_t queued = 0;      // bytes in the queue
    bool closing = false;   // Finish() was called: write what is queued, then close
    bool done = false;      // the thread has ended its work
    bool abandoned = false; // Finish() gave up waiting: nobody is told of a failure any more
    std::string error;
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> dropped{0};
    // When the channel last took bytes; read by Finish without the lock, which a write does not hold.
    std::atomic<Clock::rep> lastProgress{Clock::time_point::min().time_since_epoch().count()};

    void Run();
    std::optional<std::string> WriteAll(const std::string& text);
    void Fail(std::unique_lock<std::mutex>& lock, std::string why);
    Clock::time_point LastProgress() const { return Clock::time_point(Clock::duration(lastProgress.load())); }
};

void OutputWriter::State::Run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return !queue.empty() || closing; });
        if (queue.empty()) {
            lock.unlock();
            const std::optional<std::string> closeError = channel->Close();
            lock.lock();
            if (closeError)
                return Fail(lock, *closeError);
            done = true;
            changed.notify_all();
            return;
        }
        std::string text = std::move(queue.front());
        queue.pop_front();
        queued -= text.size();
        lock.unlock();
        std::optional<std::string> writeError = WriteAll(text);
        lock.lock();
        if (writeError)
            return Fail(lock, std::move(*writeError));
    }
}

// Writes `text` a piece at a time, stamping the progress after each; the system's reason when a
// write fails.
std::optional<std::string> OutputWriter::State::WriteAll(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t size = std::min(kWriteBytes, text.size() - at);
        if (std::optional<std::string> why = channel->Write(text.data() + at, size))
            return why;
        at += size;
        lastProgress = Clock::now().time_since_epoch().count();
    }
    return std::nullopt;
}

void OutputWriter::State::Fail(std::unique_lock<std::mutex>& lock, std::string why)
{
    error = std::move(why);
    queue.clear();
    queued = 0;
    failed = true;
    done = true;
    changed.notify_all();
    if (onFailure && !abandoned)
        onFailure();
    lock.unlock();
}

OutputWriter::OutputWriter(std::shared_ptr<IOutputChannel> channel, std::function<void()> onFailure, size_t queueBytes)
    : m_state(std::make_shared<State>())
{
    m_state->channel = std::move(channel);
    m_state->onFailure = std::move(onFailure);
    m_state->queueBytes = queueBytes;
    m_thread = std::thread([state = m_state] { state->Run(); });
}

OutputWriter::OutputWriter(std::shared_ptr<IOutputChannel> channel, WriteAtFinish)
    : m_state(std::make_shared<State>()), m_writesAtFinish(true)
{
    m_state->channel = std::move(channel);
    m_state->queueBytes = kQueueBytes;
}

OutputWriter::~OutputWriter()
{
    if (!m_finished) {
        const auto now = Clock::now();
        Finish(FinishLimits{now, std::chrono::seconds(1), now + std::chrono::seconds(1)});
    }
}

bool OutputWriter::Offer(std::string text)
{
    return Queue(std::move(text), true);
}

void OutputWriter::Put(std::string text)
{
    Queue(std::move(text), false);
}

bool OutputWriter::Queue(std::string text, bool mayDrop)
{
    if (text.empty())
        return true;
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.failed || s.closing)
            return false;
        if (mayDrop && !s.queue.empty() && s.queued + text.size() > s.queueBytes) {
            ++s.dropped;
            return false;
        }
        s.queued += text.size();
        s.queue.push_back(std::move(text));
    }
    s.changed.notify_all();
    return true;
}

bool OutputWriter::Failed() const
{
    return m_state->failed;
}

uint64_t OutputWriter::Dropped() const
{
    return m_state->dropped;
}

WriteOutcome OutputWriter::Finish(const std::optional<FinishLimits>& limits)
{
    State& s = *m_state;
    m_finished = true;
    if (m_writesAtFinish) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.closing = true;
        }
        if (!s.done)
            s.Run(); // writes what is queued and closes, here on the caller's thread
    }
    WriteOutcome outcome;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.closing = true;
        s.changed.notify_all();
        if (!limits || m_writesAtFinish)
            s.changed.wait(lock, [&] { return s.done; });
        while (!s.done) {
            // The writer stamps its progress without waking anyone: the wait looks again when
            // the time without progress would run out.
            const Clock::time_point now = Clock::now();
            const Clock::time_point stall = std::max(limits->start, s.LastProgress()) + limits->noProgress;
            if (now >= limits->cap) {
                outcome.timeout = WriteTimeout::Cap;
                break;
            }
            if (now >= stall) {
                outcome.timeout = WriteTimeout::NoProgress;
                break;
            }
            s.changed.wait_until(lock, std::min(stall, limits->cap));
        }
        s.abandoned = !s.done;
        outcome.written = s.done && !s.failed;
        outcome.error = s.done ? s.error : std::string();
        outcome.dropped = s.dropped;
    }
    if (m_thread.joinable()) {
        if (outcome.timeout == WriteTimeout::None)
            m_thread.join();
        else
            m_thread.detach(); // blocked in the system's write: the process's exit ends it
    }
    return outcome;
}

} // namespace cli
