#include "CliProgram.h"

#include "CliOptions.h"
#include "CliReport.h"
#include "ConsoleCheckPorts.h"
#include "ConsolePump.h"
#include "InterruptWatch.h"
#include "LinkCheck.h"
#include "OutputWriter.h"
#include "PrintableText.h"
#include "ReportFormat.h"
#include "rtl/Exception.h"
#include "rtl/Stream.h"
#include "rtl/Synchronize.h"
#include "udp/IdUDPServer.h"

#include <chrono>
#include <memory>
#include <ostream>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// How long a listen's report may take to reach standard output once the listen has ended: the
// program ends within a second of its deadline whatever the reader does.
constexpr auto kReportGrace = std::chrono::milliseconds(750);

// The endpoint as the window has it: port 4000 on all local addresses, bound without address
// reuse (so it and a running window exclude each other), datagrams handed to this thread.
// Raises the UDP component's Exception when the socket library or the port is not to be had.
std::unique_ptr<TIdUDPServer> OpenEndpoint(TUDPReadEvent onRead)
{
    auto endpoint = std::make_unique<TIdUDPServer>(nullptr);
    endpoint->SetDefaultPort(kProbePort);
    endpoint->SetOnUDPRead(std::move(onRead));
    endpoint->SetActive(true);
    return endpoint;
}

HeardDatagram Heard(TStream& data, const TIdSocketHandle& from, bool echo)
{
    TMemoryStream bytes;
    bytes.CopyFrom(data, 0);
    const auto* begin = reinterpret_cast<const char*>(bytes.Memory());
    return {WallClock::now(), from.PeerIP(), from.PeerPort(),
            std::string(begin, begin + static_cast<size_t>(bytes.Size())), echo};
}

// Waits for what was queued to be written, and turns a failed write into exit code 3.
int Finish(OutputWriter& writer, int exitCode, std::ostream& err, Clock::time_point deadline = Clock::time_point::max())
{
    const WriteOutcome outcome = writer.Finish(deadline);
    if (outcome.dropped > 0)
        err << "plugcheck-cli: " << outcome.dropped << " lines dropped: standard output did not keep up\n";
    if (!outcome.written) {
        err << "plugcheck-cli: write error: " << outcome.error << "\n";
        return kExitCouldNotStart;
    }
    return exitCode;
}

CheckStatus StatusOf(CheckVerdict verdict)
{
    switch (verdict) {
    case CheckVerdict::Plug: return CheckStatus::Plug;
    case CheckVerdict::NoEcho: return CheckStatus::NoEcho;
    case CheckVerdict::Failed: break;
    }
    return CheckStatus::NotSent;
}

int RunCheck(const Options& options, const IReportFormat& format, OutputWriter& writer, std::ostream& err)
{
    CheckReport report;
    bool checking = false;
    ConsolePump pump; // the endpoint's hand-overs are run by this pump, so it outlives the endpoint
    std::unique_ptr<TIdUDPServer> endpoint;
    try {
        endpoint = OpenEndpoint([&](TObject*, TStream* data, TIdSocketHandle* from) {
            const bool echo = RecogniseEcho(*data);
            if (checking)
                report.heard.Add(Heard(*data, *from, echo));
        });
    } catch (const Exception& e) {
        report.error = e.Message();
        err << "plugcheck-cli: " << PrintableText(report.error) << "\n";
        writer.Put(format.Check(report));
        return Finish(writer, kExitCouldNotStart, err);
    }

    ConsoleCheckPorts ports(*endpoint);
    checking = true;
    report.time = WallClock::now();
    const Clock::time_point start = Clock::now();
    const CheckResult result = RunLinkCheck(ports, ports, pump, ports, CheckOptions{options.early});
    report.elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    checking = false;
    endpoint->SetActive(false);

    if (ports.NameRead())
        report.computerName = ports.Name();
    else
        err << "plugcheck-cli: could not read the computer name; the probe went out empty, so no echo could count\n";
    report.status = StatusOf(result.verdict);
    if (report.status == CheckStatus::NotSent)
        report.error = result.error;
    // A script that throws the verdict away still leaves a reason in its log.
    if (report.status == CheckStatus::NoEcho)
        err << "plugcheck-cli: no echo: nothing of the probe's length came back within the second\n";
    else if (report.status == CheckStatus::NotSent)
        err << "plugcheck-cli: the probe could not be sent: " << PrintableText(report.error) << "\n";
    writer.Put(format.Check(report));
    return Finish(writer, ExitCode(report.status), err);
}

int RunListen(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
              std::ostream& err)
{
    InterruptWatch interrupt; // before the writer's and the listener's threads start
    OutputWriter writer(out, [] { WakeSynchronizeWaiters(); }); // a failed write ends the listen
    ListenReport report;
    report.seconds = options.listenSeconds;
    ConsolePump pump;
    std::unique_ptr<TIdUDPServer> endpoint;
    try {
        endpoint = OpenEndpoint([&](TObject*, TStream* data, TIdSocketHandle* from) {
            HeardDatagram datagram = Heard(*data, *from, false);
            writer.Offer(format.Heard(datagram)); // queued, never written here
            report.heard.Add(std::move(datagram));
        });
    } catch (const Exception& e) {
        report.exitCode = kExitCouldNotStart;
        report.error = e.Message();
        err << "plugcheck-cli: " << PrintableText(report.error) << "\n";
        writer.Put(format.ListenEnd(report));
        const int code = Finish(writer, report.exitCode, err, Clock::now() + kReportGrace);
        interrupt.ReportDone();
        return code;
    }
    const auto duration = std::chrono::duration<double>(options.listenSeconds);
    pump.RunUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(duration),
                  [&] { return interrupt.Interrupted() || writer.Failed(); });
    endpoint->SetActive(false);
    report.interrupted = interrupt.Interrupted();
    report.dropped = writer.Dropped();
    writer.Put(format.ListenEnd(report));
    const int code = Finish(writer, report.exitCode, err, Clock::now() + kReportGrace);
    interrupt.ReportDone();
    return code;
}

} // namespace

int RunCli(int argc, const char* const* argv, std::shared_ptr<IOutputChannel> out, std::ostream& err)
{
    const ParsedOptions parsed = ParseOptions(argc, argv);
    const Options& options = parsed.options;
    const std::unique_ptr<IReportFormat> format = MakeReportFormat(options.format);
    if (options.mode == Mode::Listen && parsed.error.empty())
        return RunListen(options, *format, out, err);

    OutputWriter writer(out);
    if (!parsed.error.empty()) {
        err << "plugcheck-cli: " << PrintableText(parsed.error) << "\n"
            << "Try 'plugcheck-cli --help' for more information.\n";
        CheckReport report;
        report.error = parsed.error;
        writer.Put(format->Check(report)); // a script that asked for JSON still gets an object
        return Finish(writer, kExitCouldNotStart, err);
    }
    switch (options.mode) {
    case Mode::Help:
        writer.Put(UsageText());
        return Finish(writer, 0, err);
    case Mode::Version:
        writer.Put("plugcheck-cli " PLUGCHECK_VERSION "\nLicense: MIT\n");
        return Finish(writer, 0, err);
    case Mode::Listen: // above
    case Mode::Check:
        break;
    }
    return RunCheck(options, *format, writer, err);
}

} // namespace cli
