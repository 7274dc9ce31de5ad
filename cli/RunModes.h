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
#include <optional>

namespace cli {

// The report of a check that could not start because the endpoint could not be opened.
CheckReport CouldNotStart(const Exception& e);

class CheckRunner;

// What a check or a watch probes: the route's one link, or the links that -I and -A choose.
class CheckedLinks {
public:
    // Lists the host's interfaces when links are chosen. Raises Exception (could not start) when
    // they cannot be listed or a name given matches none.
    explicit CheckedLinks(const Options& options);

    // One check over them. `relist` reads the host's interfaces anew first (a watch: links come,
    // go and lose their addresses between checks); when that fails every chosen link reads as gone.
    CheckReport Run(CheckRunner& runner, bool relist);
    // Along the route, splits the check's peers by the network of the interface its probe left by
    // (chosen links split theirs as they run).
    void SplitPeers(CheckRunner& runner, CheckReport& report);
    // The host's interfaces and addresses as the last relisting found them (a watch relists
    // before every check, also along the route, to name the route's link).
    const HostLinks& Host() const { return m_host; }

private:
    std::optional<LinkChoice> m_choice;
    HostLinks m_host;
};

class InterruptWatch;

// A check of `links`; with --wait (`interrupt` given), checks at most once a second until one
// answers Plug (all of them, with several), an interrupt, or `seconds` are up (a check starts
// only before that: `ranOut` then gets the line for stderr). The last check's report.
CheckReport CheckUntilPlug(CheckedLinks& links, CheckRunner& runner, double seconds, const InterruptWatch* interrupt,
                           std::string& ranOut);

// --listen: sends nothing, reports what reaches port 4000 until its time is up or an interrupt.
int RunListen(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
              ErrorOutput& err);

// --watch: a check every few seconds until an interrupt, reporting each change.
int RunWatch(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
             ErrorOutput& err);

} // namespace cli
