#pragma once
// A writer of one output stream (standard output, standard error). The main thread formats
// reports and hands them over here; a thread of the writer's own writes them, so a reader that
// stops reading never stops the work. Output that is all written at the end (a check's verdict,
// --help) needs no such thread: a writer made with WriteAtFinish writes in Finish, on the
// caller's thread, and so a one-shot check starts no thread for it.
// The queue is bounded: lines that do not fit are dropped and counted, never buffered without
// end; reports that must not be lost (a verdict, a summary) are always queued.
#include "output/OutputChannel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace cli {

// Why Finish stopped waiting before everything was written.
enum class WriteTimeout {
    None,
    NoProgress, // the reader took no bytes for the limit's time
    Cap,        // the reader kept taking bytes, but the hard cap came first
};

struct WriteOutcome {
    bool written = false; // everything queued was written and the channel closed cleanly
    std::string error;    // why not: the system's reason (empty after a timeout)
    WriteTimeout timeout = WriteTimeout::None;
    uint64_t dropped = 0; // lines dropped because the queue was full
};

// How long Finish waits: as long as the reader keeps taking bytes, but no longer than
// `noProgress` without a byte taken (counted from `start` at the earliest), and never past `cap`.
struct FinishLimits {
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::duration noProgress;
    std::chrono::steady_clock::time_point cap;
};

class OutputWriter {
public:
    // Enough for a few hundred lines of a listen; the largest line (a full datagram, escaped and
    // in hex) is about 50 KiB.
    static constexpr size_t kQueueBytes = 1 << 20;
    // The most a single write hands to the channel. Progress is seen between writes, so a slow
    // reader that takes a pipe's page at a time shows it; a line up to this size goes in one
    // write, which a pipe keeps whole beside another writer's lines.
    static constexpr size_t kWriteBytes = 4096;

    // `onFailure` runs on the writer's thread once, right after a write has failed, so that a
    // waiting main thread can end its work at once. It runs under the writer's lock (so it never
    // runs once Finish has returned): it may only wake others, never call the writer.
    explicit OutputWriter(std::shared_ptr<IOutputChannel> channel, std::function<void()> onFailure = {},
                          size_t queueBytes = kQueueBytes);
    ~OutputWriter(); // Finish() with a short limit, unless it was called
    struct WriteAtFinish {};
    OutputWriter(std::shared_ptr<IOutputChannel> channel, WriteAtFinish);
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Queues a line that may be dropped when the stream lags behind. False: dropped (or the
    // writer has failed). An empty text is nothing to write.
    bool Offer(std::string text);
    // Queues text that is never dropped for lack of room.
    void Put(std::string text);

    bool Failed() const;
    uint64_t Dropped() const;

    // Writes what is queued and closes the channel, waiting within `limits` (without them, as
    // long as it takes). When the time runs out with the thread still blocked in a write, the
    // thread is left to the process's exit: from then on it touches only its own state and the
    // channel, never `onFailure`. A WriteAtFinish writer writes here, as long as its writes take.
    WriteOutcome Finish(const std::optional<FinishLimits>& limits = std::nullopt);

private:
    bool Queue(std::string text, bool mayDrop);

    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    bool m_writesAtFinish = false;
    bool m_finished = false;
};

} // namespace cli
