// --listen: port 4000 held without sending, each datagram reported as it comes (or kept for the
// report), until the time is up or an interrupt; then the report.
#include "RunModes.h"

#include "CheckRunner.h"
#include "ConsolePump.h"
#include "census/CensusDatagram.h"
#include "InterruptWatch.h"
#include "format/PrintableText.h"
#include "output/StreamedOutput.h"
#include "rtl/Synchronize.h"
#include "udp/IdUDPServer.h"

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
        pump.RunUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(duration),
                      [&] { return interrupt.Interrupted() || writer.Failed(); });
        endpoint->SetActive(false);
        pump.ProcessMessages(); // what came while it closed
    } catch (const Exception& e) {
        report.exitCode = kExitCouldNotStart;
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
