#include "output/OutputWriter.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace cli {

struct OutputWriter::State {
    std::shared_ptr<IOutputChannel> channel;
    std::function<void()> onFailure;
    size_t queueBytes;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    size_t queued = 0;     // bytes in the queue
    bool closing = false;  // Finish() was called: write what is queued, then close
    bool done = false;     // the thread has ended its work
    std::string error;
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> dropped{0};

    void Run();
    void Fail(std::unique_lock<std::mutex>& lock, std::string why);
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
        const std::optional<std::string> writeError = channel->Write(text.data(), text.size());
        lock.lock();
        if (writeError)
            return Fail(lock, *writeError);
    }
}

void OutputWriter::State::Fail(std::unique_lock<std::mutex>& lock, std::string why)
{
    error = std::move(why);
    queue.clear();
    queued = 0;
    failed = true;
    done = true;
    changed.notify_all();
    lock.unlock();
    if (onFailure)
        onFailure();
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
    if (!m_finished)
        Finish(std::chrono::steady_clock::now() + std::chrono::seconds(1));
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

WriteOutcome OutputWriter::Finish(std::chrono::steady_clock::time_point deadline)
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
        deadline = std::chrono::steady_clock::time_point::max();
    }
    WriteOutcome outcome;
    bool ended;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.closing = true;
        s.changed.notify_all();
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            s.changed.wait(lock, [&] { return s.done; });
            ended = true;
        } else {
            ended = s.changed.wait_until(lock, deadline, [&] { return s.done; });
        }
        outcome.written = ended && !s.failed;
        outcome.error = ended ? s.error : "standard output did not take the report in time";
        outcome.dropped = s.dropped;
    }
    if (m_thread.joinable()) {
        if (ended)
            m_thread.join();
        else
            m_thread.detach(); // blocked in the system's write: the process's exit ends it
    }
    return outcome;
}

} // namespace cli
