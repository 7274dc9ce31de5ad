/*
 * Carries lines to standard output and reasons to standard error through two queued writers, and
 * settles both at the end. Text for standard error is gathered into whole lines, offered to its
 * writer's queue and passed to the real stream on that writer's thread. Finish ends standard
 * output first, because its outcome decides the exit code and supplies the last lines for standard
 * error.
 */
#include "output/StreamedOutput.h"

#include "CliReport.h"

namespace cli {

std::optional<std::string> StreamedOutput::ErrorChannel::Write(const char* data, size_t size)
{
    m_err.Write(std::string_view(data, size));
    return std::nullopt; // best effort: a failing standard error has nowhere to be reported
}

void StreamedOutput::QueuedLines::Write(std::string_view text)
{
    m_partial.append(text);
    // Everything up to the last line end goes out as one offer and the rest waits: with "ab" held,
    // "c\nd" offers "abc\n" and keeps "d".
    const size_t end = m_partial.rfind('\n');
    if (end == std::string::npos)
        return;
    m_writer.Offer(m_partial.substr(0, end + 1));
    m_partial.erase(0, end + 1);
}

void StreamedOutput::QueuedLines::Flush()
{
    if (!m_partial.empty())
        m_writer.Offer(std::move(m_partial) + "\n");
    // A moved-from string has no specified content, so it is emptied before the next Write appends
    // to it.
    m_partial.clear();
}

StreamedOutput::StreamedOutput(std::shared_ptr<IOutputChannel> out, ErrorOutput& err,
                               std::function<void()> onOutputFailure)
    : m_out(std::move(out), std::move(onOutputFailure)),
      m_errWriter(std::make_shared<ErrorChannel>(err), {}, kErrorQueueBytes), m_err(m_errWriter)
{
}

int StreamedOutput::Finish(int exitCode)
{
    // Standard error, which may sit on the same stalled pipe, gets a short round of its own
    // after standard output's, within the one cap.
    const auto start = std::chrono::steady_clock::now();
    const auto cap = start + kReportCap;
    // Standard output must stop 250 ms before the cap, at 9.75 s, so that standard error still has
    // its turn.
    const WriteOutcome outcome = m_out.Finish(FinishLimits{start, kReportNoProgress, cap - kErrorNoProgress});
    m_err.Flush();
    m_errWriter.Put(OutcomeLines(outcome));
    // Read after the flush, so that a last line dropped there is counted too.
    if (const uint64_t dropped = m_errWriter.Dropped())
        m_errWriter.Put("plugcheck-cli: " + std::to_string(dropped) + " lines dropped: standard error did not keep up\n");
    m_errWriter.Finish(FinishLimits{std::chrono::steady_clock::now(), kErrorNoProgress, cap});
    return outcome.written ? exitCode : kExitCouldNotStart;
}

std::string OutcomeLines(const WriteOutcome& outcome)
{
    std::string lines;
    if (outcome.dropped > 0)
        lines += "plugcheck-cli: " + std::to_string(outcome.dropped) + " lines dropped: standard output did not keep up\n";
    switch (outcome.timeout) {
    case WriteTimeout::None:
        if (!outcome.written)
            lines += "plugcheck-cli: write error: " + outcome.error + "\n";
        break;
    case WriteTimeout::NoProgress:
        lines += "plugcheck-cli: write error: standard output took nothing for " +
                 std::to_string(kReportNoProgress.count()) + " s\n";
        break;
    case WriteTimeout::Cap:
        lines += "plugcheck-cli: write error: standard output did not take the report within " +
                 std::to_string(kReportCap.count()) + " s\n";
        break;
    }
    return lines;
}

} // namespace cli
