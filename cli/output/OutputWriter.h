#pragma once
// The one writer of standard output. The main thread formats reports and hands them over here; a
// thread of the writer's own writes them, so a reader that stops reading never stops the work.
// Output that is all written at the end (a check's verdict, --help) needs no such thread: a
// writer made with WriteAtFinish writes in Finish, on the caller's thread, and so a one-shot
// check starts no thread for it.
// The queue is bounded: lines that do not fit are dropped and counted, never buffered without
// end; reports that must not be lost (a verdict, a summary) are always queued.
#include "output/OutputChannel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace cli {

struct WriteOutcome {
    bool written = false; // everything queued was written and the channel closed cleanly
    std::string error;    // why not: the system's reason, or that the time ran out
    uint64_t dropped = 0; // lines dropped because the queue was full
};

class OutputWriter {
public:
    // Enough for a few hundred lines of a listen; the largest line (a full datagram, escaped and
    // in hex) is about 50 KiB.
    static constexpr size_t kQueueBytes = 1 << 20;

    // `onFailure` runs on the writer's thread once, right after a write has failed, so that a
    // waiting main thread can end its work at once.
    explicit OutputWriter(std::shared_ptr<IOutputChannel> channel, std::function<void()> onFailure = {},
                          size_t queueBytes = kQueueBytes);
    ~OutputWriter(); // Finish() with a short limit, unless it was called
    struct WriteAtFinish {};
    OutputWriter(std::shared_ptr<IOutputChannel> channel, WriteAtFinish);
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Queues a line that may be dropped when standard output lags behind. False: dropped (or
    // the writer has failed). An empty text is nothing to write.
    bool Offer(std::string text);
    // Queues text that is never dropped for lack of room.
    void Put(std::string text);

    bool Failed() const;
    uint64_t Dropped() const;

    // Writes what is queued and closes the channel, waiting until `deadline` at most. When the
    // time runs out with the thread still blocked in a write, the thread is left to the process's
    // exit (it holds only state of its own); the outcome says so. A WriteAtFinish writer writes
    // here and takes as long as its writes take.
    WriteOutcome Finish(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

private:
    bool Queue(std::string text, bool mayDrop);

    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    bool m_writesAtFinish = false;
    bool m_finished = false;
};

} // namespace cli
