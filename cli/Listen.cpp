// --listen: port 4000 held without sending, each datagram reported as it comes (or kept for the
// report), until the time is up or an interrupt; then the report.
#include "RunModes.h"

#include "CheckRunner.h"
#include "ConsolePump.h"
#include "census/CensusDatagram.h"
#include "channel/AskWatch.h"
#include "InterruptWatch.h"
#include "format/PrintableText.h"
#include "output/StreamedOutput.h"
#include "rtl/Synchronize.h"
#include "udp/IdException.h"
#include "udp/IdUDPServer.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int RunListen(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
              ErrorOutput& stderrOutput)
{
    InterruptWatch interrupt; // before the writers' and the listener's threads start
    StreamedOutput output(out, stderrOutput, [] { WakeSynchronizeWaiters(); }); // a failed write ends the listen
    OutputWriter& writer = output.Out();
    ErrorOutput& err = output.Err();
    ListenReport report;
    report.seconds = options.listenSeconds;
    // Handles the endpoint's datagrams on this thread, so it outlives the endpoint.
    ConsolePump pump([&](ArrivedDatagram& arrived) {
        HeardDatagram& datagram = arrived.heard;
        // A segment of watches sends a census of a kilobyte or more per host and interval:
        // counted, so that the datagrams of everything else stay readable.
        if (IsCensusDatagram(datagram.bytes.data(), datagram.bytes.size())) {
            ++report.censusDatagrams;
            return;
        }
        writer.Offer(format.Heard(datagram)); // queued, never written here
        report.heard.Add(std::move(datagram));
    });
    try {
        const std::unique_ptr<TIdUDPServer> endpoint = OpenEndpoint(pump);
        const auto duration = std::chrono::duration<double>(options.listenSeconds);
        const Clock::time_point start = Clock::now();
        pump.RunUntil(start + std::chrono::duration_cast<Clock::duration>(duration),
                      [&] { return interrupt.Interrupted() || writer.Failed(); });
        endpoint->SetActive(false);
        pump.ProcessMessages(); // what came while it closed
        // Ended early: the time it listened, to the millisecond; else all of it, as asked.
        if (interrupt.Interrupted() || writer.Failed())
            report.seconds = std::min(
                report.seconds,
                static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()) / 1000);
    } catch (const EIdCouldNotBindSocket& e) {
        // This host's watch may hold the port: it says whom each link hears.
        std::string why;
        const std::optional<WatchAnswer> answer = AskWatch(kRequestCensus, why);
        if (answer && answer->kind == WatchAnswer::Kind::Census) {
            writer.Put(format.WatchCensusAnswer(
                CensusReport{{answer->ageSeconds, answer->intervalSeconds}, answer->windowSeconds, answer->links}));
            const int code = output.Finish(kExitPlug);
            interrupt.ReportDone();
            return code;
        }
        report.exitCode = kExitCouldNotStart;
        report.seconds = 0; // nothing was listened
        report.error = e.Message();
        err << "plugcheck-cli: " << PrintableText(report.error) << "\n"
            << "plugcheck-cli: " << PrintableText(answer ? "the watch answered with no census" : why) << "\n";
    } catch (const Exception& e) {
        report.exitCode = kExitCouldNotStart;
        report.seconds = 0; // nothing was listened
        report.error = e.Message();
        err << "plugcheck-cli: " << PrintableText(report.error) << "\n";
    }
    report.interrupted = interrupt.Interrupted();
    report.dropped = writer.Dropped();
    writer.Put(format.ListenEnd(report));
    const int code = output.Finish(report.exitCode);
    interrupt.ReportDone();
    return code;
}

} // namespace cli
