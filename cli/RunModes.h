#pragma once
// The program's modes that run for a while, a listen and a watch, each in a file of its own, and
// what they share with a single check: the report of a check that could not start.
#include "CliOptions.h"
#include "CliReport.h"
#include "LinkChoice.h"
#include "format/ReportFormat.h"
#include "output/ErrorOutput.h"
#include "output/OutputChannel.h"
#include "rtl/Exception.h"

#include <memory>

namespace cli {

// The report of a check that could not start because the endpoint could not be opened.
CheckReport CouldNotStart(const Exception& e);

// The links that -I and -A choose, once the host's interfaces are listed into `host`. Raises
// Exception (could not start) when they cannot be listed or a name given matches none.
LinkChoice StartLinkChoice(const Options& options, HostLinks& host);

// --listen: sends nothing, reports what reaches port 4000 until its time is up or an interrupt.
int RunListen(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
              ErrorOutput& err);

// --watch: a check every few seconds until an interrupt, reporting each change.
int RunWatch(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
             ErrorOutput& err);

} // namespace cli
