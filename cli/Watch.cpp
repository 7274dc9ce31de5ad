// --watch: port 4000 held for as long as it runs, a check every few seconds, each change reported
// and the metrics file rewritten after every check, until an interrupt.
#include "RunModes.h"

#include "CheckRunner.h"
#include "InterruptWatch.h"
#include "WatchLinks.h"
#include "WatchSchedule.h"
#include "census/CensusBroadcast.h"
#include "census/CensusSpread.h"
#include "format/PrintableText.h"
#include "format/PrometheusText.h"
#include "output/StreamedOutput.h"
#include "output/TextFile.h"
#include "rtl/Synchronize.h"
#include "udp/LinkState.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// The census window, in watch intervals: a peer that checks as often as this watch is heard in
// every one, and one missed datagram (a collision, a peer's late check) drops no host from it.
constexpr int kCensusIntervals = 3;

// A watch's metrics file: written after every check, removed at the end; a failure is told once
// per kind (not after every check), and the watch goes on.
class MetricsFile {
public:
    MetricsFile(const std::string& path, ErrorOutput& err) : m_err(err)
    {
        if (!path.empty())
            m_file.emplace(path);
    }
    ~MetricsFile()
    {
        if (m_file)
            Tell(m_file->Remove());
    }
    void Write(const WatchMetrics& metrics)
    {
        if (m_file)
            Tell(m_file->Replace(PrometheusText(metrics)));
    }

private:
    void Tell(const std::optional<std::string>& why)
    {
        if (why && m_told.insert(*why).second)
            m_err << "plugcheck-cli: " << PrintableText(*why) << "\n";
    }
    ErrorOutput& m_err;
    std::optional<TextFile> m_file;
    std::set<std::string> m_told;
};

} // namespace

int RunWatch(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
             ErrorOutput& stderrOutput)
{
    InterruptWatch interrupt; // before the writers' and the listener's threads start
    StreamedOutput output(out, stderrOutput, [] { WakeSynchronizeWaiters(); });
    OutputWriter& writer = output.Out();
    ErrorOutput& err = output.Err();
    int code = 0;
    try {
        CheckedLinks links(options);
        CheckRunner runner(options.early);
        MetricsFile metricsFile(options.textfile, err);
        WatchMetrics metrics;
        // What a change is: the status, or the plugin state that thresholds make of it (a Plug
        // whose echo turned slow goes from OK to WARNING); with several links, of any link, or
        // a link that came or went.
        std::optional<std::pair<std::vector<std::pair<std::string, CheckStatus>>, int>> last;
        const auto seconds = [](double s) {
            return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
        };
        const Clock::duration interval = seconds(options.watchSeconds);
        WatchSchedule schedule(Clock::now(), interval);
        WatchLinks watched(CensusSettings{kCensusIntervals * interval, seconds(options.censusFloorSeconds),
                                          seconds(options.censusMemorySeconds)});
        runner.OnCensus([&](uint32_t index, const std::string& address, const CensusMessage& message, Clock::time_point when) {
            watched.HeardCensus(index, address, message, when, links.Host());
        });
        // The endpoint hands over what is still queued while it closes, after `watched` is gone:
        // the runner stops handing census datagrams on first.
        struct Unhook {
            CheckRunner& runner;
            ~Unhook() { runner.OnCensus(nullptr); }
        } unhook{runner};
        CensusBroadcast census(
            options.watchSeconds, [&](const std::string& bytes, uint32_t index) { runner.BroadcastVia(bytes, index); },
            [&](const std::string& line) { err << line << "\n"; });
        CensusSpread spread;
        metrics.intervalSeconds = options.watchSeconds;
        metrics.staleAfterSeconds = options.StaleAfterSeconds();
        uint64_t sendersNotKept = 0; // by the runner between checks; the census counts its own
        while (!interrupt.Interrupted() && !writer.Failed()) {
            CheckReport report = links.Run(runner, true);
            const uint32_t routeIndex = report.links.empty() ? udp::LastBroadcastInterface() : 0;
            links.SplitPeers(runner, report);
            std::vector<std::pair<std::string, CheckStatus>> statuses{{"", report.status}};
            for (const LinkReport& link : report.links)
                statuses.emplace_back(link.name, link.status);
            const std::pair<std::vector<std::pair<std::string, CheckStatus>>, int> state{statuses,
                                                                                         format.CheckExitCode(report)};
            if (!last || *last != state) {
                err << CheckReasons(report);
                writer.Offer(format.WatchChange(report));
                last = state;
            }
            uint64_t notKept = 0;
            std::map<uint32_t, Clock::time_point> crowded;
            const CheckRunner::SendersHeard senders = runner.TakeSendersByInterface(notKept, crowded);
            sendersNotKept += notKept;
            const Clock::time_point now = Clock::now();
            for (const CensusChange& change : watched.Add(report, routeIndex, senders, links.Host(), now, metrics, crowded))
                writer.Offer(format.WatchCensus(report, change));
            runner.SetSelves(watched.Selves());
            for (const LinkMetrics& m : metrics.links)
                census.Checked(m.interface, m.lastStatus != CheckStatus::NotSent);
            const std::vector<CensusLink> sendable = watched.Sendable();
            for (const CensusLink& link : sendable)
                for (LinkMetrics& m : metrics.links)
                    if (m.interface == link.name)
                        m.censusSent = CensusBroadcast::Fits(link);
            metrics.peersNotKept = sendersNotKept + watched.PeersNotKept();
            metrics.datagramsHeard = runner.DatagramsHeard();
            metrics.censusDatagrams = runner.CensusDatagrams();
            metrics.censusMalformed = runner.CensusMalformed();
            metrics.lastCheck = WallClock::now();
            metrics.checksSkipped = schedule.Skipped(); // up to this check's slot
            metricsFile.Write(metrics);

            const auto stop = [&] { return interrupt.Interrupted() || writer.Failed(); };
            const Clock::time_point next = schedule.Next(Clock::now());
            // This host's census, on each link it checked that can carry one, at a moment of its
            // own between this check and the next: watches started together check together, and
            // a whole segment's census at once (a kilobyte or more a host) would overflow the
            // receive buffers that its probes share.
            // Until the next check nothing waits for a datagram: they are stamped with when they
            // came and handled together, so a segment's census does not wake the watch for each.
            runner.Pump().IdleUntil(spread.Within(Clock::now(), next), stop);
            if (!stop())
                for (const CensusLink& link : sendable)
                    census.Census(link, watched.Peers(link.name));
            runner.Pump().IdleUntil(next, stop);
        }
        // A clean stop: the peers forget this host at once rather than report it lost.
        if (interrupt.Interrupted())
            census.Leave();
    } catch (const Exception& e) {
        const CheckReport report = CouldNotStart(e);
        err << "plugcheck-cli: " << PrintableText(report.error) << "\n";
        writer.Put(format.Check(report));
        code = kExitCouldNotStart;
    }
    code = output.Finish(code);
    interrupt.ReportDone();
    return code;
}

} // namespace cli
