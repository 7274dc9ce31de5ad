#pragma once
// The program's modes that run for a while, a listen and a watch, each in a file of its own, and
// what they share with a single check: how the end of the output is waited for, and the report
// of a check that could not start.
#include "CliOptions.h"
#include "CliReport.h"
#include "format/ReportFormat.h"
#include "output/ErrorOutput.h"
#include "output/OutputChannel.h"
#include "output/OutputWriter.h"
#include "rtl/Exception.h"

#include <chrono>
#include <memory>

namespace cli {

// How long a listen's or a watch's report may take to reach standard output once it has ended:
// the program ends within a second of its deadline or interrupt whatever the reader does.
inline constexpr auto kReportGrace = std::chrono::milliseconds(750);

// Waits for what was queued to be written, and turns a failed write into exit code 3.
int Finish(OutputWriter& writer, int exitCode, ErrorOutput& err,
           std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The report of a check that could not start because the endpoint could not be opened.
CheckReport CouldNotStart(const Exception& e);

// --listen: sends nothing, reports what reaches port 4000 until its time is up or an interrupt.
int RunListen(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
              ErrorOutput& err);

// --watch: a check every few seconds until an interrupt, reporting each change.
int RunWatch(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
             ErrorOutput& err);

} // namespace cli
