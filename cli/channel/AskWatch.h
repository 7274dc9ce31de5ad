#pragma once
// A check or a listen on a host whose watch holds port 4000 asks the watch: its report, made
// the report of this check (the links asked for, its age judged), or its census.
#include "CliOptions.h"
#include "CliReport.h"
#include "channel/WatchAnswer.h"

#include <optional>
#include <string>

namespace cli {

// The watch's answer to `request`, or nullopt with `why`: one line that says why no watch could
// be asked (none, not this user's to ask, a broken answer).
std::optional<WatchAnswer> AskWatch(const std::string& request, std::string& why);

// The check that `options` ask for, from the watch's report: only the links asked for (-I), each
// one the watch does not check UNKNOWN ("not watched"); a report older than two of the watch's
// intervals UNKNOWN.
CheckReport FromWatchReport(const Options& options, const WatchAnswer& answer);

} // namespace cli
