// --watch: port 4000 held for as long as it runs, a check every few seconds, each change reported
// and the metrics file rewritten after every check, until an interrupt.
#include "RunModes.h"

#include "CheckRunner.h"
#include "InterruptWatch.h"
#include "WatchLinks.h"
#include "WatchSchedule.h"
#include "census/CensusBroadcast.h"
#include "census/CensusSpread.h"
#include "channel/LocalChannel.h"
#include "channel/WatchAnswers.h"
#include "format/PrintableText.h"
#include "format/PrometheusText.h"
#include "output/StreamedOutput.h"
#include "output/TextFile.h"
#include "rtl/Synchronize.h"
#include "service/WatchService.h"
#include "udp/LinkState.h"

#include <chrono>
#include <algorithm>
#include <map>
#include <memory>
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

// The watch's channel, or none: the watch goes on without it, and says why once.
std::unique_ptr<LocalChannelServer> OpenChannel(WatchAnswers& answers, ErrorOutput& err)
{
    const std::string where = WatchChannelWhere();
    try {
        if (where.empty())
            throw Exception("no folder for it (neither RUNTIME_DIRECTORY nor XDG_RUNTIME_DIR is set)");
        return std::make_unique<LocalChannelServer>(where, answers);
    } catch (const Exception& e) {
        err << "plugcheck-cli: the watch has no channel, so checks on this host cannot ask it: "
            << PrintableText(e.Message()) << "\n";
    }
    return nullptr;
}

// Each watched link's census, for a client that asks who is heard.
std::vector<WatchedLink> WatchedLinks(const WatchMetrics& metrics, const WatchLinks& watched)
{
    std::vector<WatchedLink> links;
    for (const LinkMetrics& m : metrics.links)
        links.push_back({m.interface, m.network, m.address, watched.Peers(m.interface), m.heardBy, m.censusSenders,
                         m.lostTotal, m.lost});
    return links;
}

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
        // The channel, once the port is held: the port proves this is the host's one watch.
        WatchAnswers answers(options.watchSeconds, [] { WakeSynchronizeWaiters(); });
        const std::unique_ptr<LocalChannelServer> channel = OpenChannel(answers, err);
        std::vector<CensusLink> sendable;
        Clock::time_point lastStart = Clock::now();
        const auto check = [&] {
            answers.Started();
            lastStart = Clock::now();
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
            sendable = watched.Sendable();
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
            if (channel) {
                const std::string routeLink =
                    report.links.empty() && metrics.links.size() == 1 ? metrics.links[0].interface : "";
                answers.Published(std::move(report), routeLink, WatchedLinks(metrics, watched),
                                  kCensusIntervals * options.watchSeconds, Clock::now());
                channel->Wake();
            }
        };
        const auto stop = [&] { return interrupt.Interrupted() || writer.Failed(); };
        // Waits until `until`, and runs the checks that clients ask for meanwhile (AskedCheckStart).
        const auto waitUntil = [&](Clock::time_point until, Clock::time_point next) {
            while (!stop() && Clock::now() < until) {
                if (!answers.WantsCheck()) {
                    runner.Pump().IdleUntil(until, [&] { return stop() || answers.WantsCheck(); });
                    continue;
                }
                const Clock::time_point now = Clock::now(), start = AskedCheckStart(now, lastStart, next);
                if (start <= now)
                    check();
                else
                    runner.Pump().IdleUntil(std::min(start, until), stop); // at `next`, the watch's own check
            }
        };
        while (!stop()) {
            check();
            const Clock::time_point next = schedule.Next(Clock::now());
            // This host's census, on each link it checked that can carry one, at a moment of its
            // own between this check and the next: watches started together check together, and
            // a whole segment's census at once (a kilobyte or more a host) would overflow the
            // receive buffers that its probes share.
            // Until the next check nothing waits for a datagram: they are stamped with when they
            // came and handled together, so a segment's census does not wake the watch for each.
            waitUntil(spread.Within(Clock::now(), next), next);
            if (!stop())
                for (const CensusLink& link : sendable)
                    census.Census(link, watched.Peers(link.name));
            waitUntil(next, next);
        }
        // A clean stop: the peers forget this host at once rather than report it lost.
        if (interrupt.Interrupted())
            census.Leave();
    } catch (const Exception& e) {
        const CheckReport report = CouldNotStart(e);
        err << "plugcheck-cli: " << PrintableText(report.error) << "\n";
        TellServiceManagerWhy("plugcheck-cli: " + PrintableText(report.error));
        writer.Put(format.Check(report));
        code = kExitCouldNotStart;
    }
    code = output.Finish(code);
    interrupt.ReportDone();
    return code;
}

} // namespace cli
