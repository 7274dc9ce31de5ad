#pragma once
// The program's modes that run for a while, a listen and a watch, each in a file of its own, and
// what they share with a single check: the report of a check that could not start.
#include "CliOptions.h"
#include "CliReport.h"
#include "format/ReportFormat.h"
#include "output/ErrorOutput.h"
#include "output/OutputChannel.h"
#include "rtl/Exception.h"

#include <memory>

namespace cli {

// The report of a check that could not start because the endpoint could not be opened.
CheckReport CouldNotStart(const Exception& e);

// --listen: sends nothing, reports what reaches port 4000 until its time is up or an interrupt.
int RunListen(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
              ErrorOutput& err);

// --watch: a check every few seconds until an interrupt, reporting each change.
int RunWatch(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
             ErrorOutput& err);

} // namespace cli
