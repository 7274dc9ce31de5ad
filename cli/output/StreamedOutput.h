#pragma once
// The output of a listen or a watch: standard output and standard error, each through a writer
// of its own thread (OutputWriter), so that neither a reader that stopped nor a stalled journal
// ever holds the main thread and its deadline. Lines that do not fit a writer's queue are
// dropped and counted; the counts go to standard error at the end.
//
// The report at the end may take as long as the reader keeps taking bytes: it ends when the
// reader has taken nothing for kReportNoProgress, and in any case after kReportCap.
#include "output/ErrorOutput.h"
#include "output/OutputChannel.h"
#include "output/OutputWriter.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace cli {

inline constexpr std::chrono::seconds kReportNoProgress{1};
inline constexpr std::chrono::seconds kReportCap{10};
// Standard error's last lines (what became of standard output) get this long without progress,
// within the cap: a standard error on the same stalled pipe costs little more than a second.
inline constexpr std::chrono::milliseconds kErrorNoProgress{250};

// Standard error's queue: reasons are short lines, a few hundred fit.
inline constexpr size_t kErrorQueueBytes = 64 * 1024;

class StreamedOutput {
public:
    // Starts both writers; make it after the InterruptWatch, whose blocked signals the threads
    // inherit. `onOutputFailure` runs when a write to standard output has failed (see
    // OutputWriter); reasons go to `err` from the writer's thread, so it must outlive a thread
    // that Finish leaves behind (StandardError() does).
    StreamedOutput(std::shared_ptr<IOutputChannel> out, ErrorOutput& err, std::function<void()> onOutputFailure);

    // The report and the lines as they come.
    OutputWriter& Out() { return m_out; }
    // Reasons, queued in whole lines; a line that does not fit is dropped and counted.
    ErrorOutput& Err() { return m_err; }

    // Writes the end of both streams within the report's limits and says on standard error what
    // was dropped and why standard output failed. Returns `exitCode`, or 3 when standard output
    // did not take everything.
    int Finish(int exitCode);

private:
    // An ErrorOutput as the channel of a writer: its writes happen on the writer's thread.
    class ErrorChannel final : public IOutputChannel {
    public:
        explicit ErrorChannel(ErrorOutput& err) : m_err(err) {}
        std::optional<std::string> Write(const char* data, size_t size) override;
        std::optional<std::string> Close() override { return std::nullopt; }

    private:
        ErrorOutput& m_err;
    };

    // Collects what the program says until a line is whole, then offers it to the writer.
    class QueuedLines final : public ErrorOutput {
    public:
        explicit QueuedLines(OutputWriter& writer) : m_writer(writer) {}
        void Write(std::string_view text) override;
        void Flush(); // a last line without its end

    private:
        OutputWriter& m_writer;
        std::string m_partial;
    };

    OutputWriter m_out;
    OutputWriter m_errWriter;
    QueuedLines m_err;
};

// What standard error says about how standard output ended: lines dropped, the reason a write
// failed; "" when everything was written.
std::string OutcomeLines(const WriteOutcome& outcome);

} // namespace cli
