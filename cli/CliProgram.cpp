#include "CliProgram.h"

#include "CliOptions.h"
#include "CliReport.h"
#include "ConsoleCheckPorts.h"
#include "ConsolePump.h"
#include "InterruptWatch.h"
#include "LinkCheck.h"
#include "PrintableText.h"
#include "rtl/Exception.h"
#include "rtl/Stream.h"
#include "udp/IdUDPServer.h"

#include <chrono>
#include <memory>
#include <ostream>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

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
    const auto size = static_cast<size_t>(bytes.Size());
    return {from.PeerIP(), from.PeerPort(), size, echo, PrintableText(bytes.Memory(), size)};
}

int ReportCheck(const Options& options, const CheckReport& report, std::ostream& out)
{
    out << (options.json ? CheckJson(report) : CheckLine(report)) << std::flush;
    return report.exitCode;
}

int RunCheck(const Options& options, std::ostream& out, std::ostream& err)
{
    CheckReport report;
    bool checking = false;
    ConsolePump pump; // the endpoint's hand-overs are run by this pump, so it outlives the endpoint
    std::unique_ptr<TIdUDPServer> endpoint;
    try {
        endpoint = OpenEndpoint([&](TObject*, TStream* data, TIdSocketHandle* from) {
            const bool echo = RecogniseEcho(*data);
            if (checking)
                report.heard.push_back(Heard(*data, *from, echo));
        });
    } catch (const Exception& e) {
        report.exitCode = kExitCouldNotStart;
        report.verdict = kCouldNotStartText;
        report.error = PrintableText(e.Message());
        err << "plugcheck-cli: " << report.error << "\n";
        return options.json ? ReportCheck(options, report, out) : report.exitCode;
    }

    ConsoleCheckPorts ports(*endpoint);
    checking = true;
    const Clock::time_point start = Clock::now();
    const CheckResult result = RunLinkCheck(ports, ports, pump, ports, CheckOptions{options.early});
    report.elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    checking = false;
    endpoint->SetActive(false);

    report.computerName = PrintableText(ports.Name());
    if (!ports.NameRead())
        err << "plugcheck-cli: could not read the computer name; the probe went out empty, so no echo could count\n";
    switch (result.verdict) {
    case CheckVerdict::Plug:
        report.exitCode = kExitPlug;
        report.verdict = kPlugText;
        break;
    case CheckVerdict::NoEcho:
        report.exitCode = kExitNoEcho;
        report.verdict = kNoEchoText;
        break;
    case CheckVerdict::Failed:
        report.exitCode = kExitNotSent;
        report.verdict = kNoLinkText;
        report.error = PrintableText(result.error);
        break;
    }
    // A script that throws the verdict away still leaves a reason in its log.
    if (report.exitCode == kExitNoEcho)
        err << "plugcheck-cli: no echo: nothing of the probe's length came back within the second\n";
    else if (report.exitCode == kExitNotSent)
        err << "plugcheck-cli: the probe could not be sent: " << report.error << "\n";
    return ReportCheck(options, report, out);
}

int RunListen(const Options& options, std::ostream& out, std::ostream& err)
{
    ListenReport report;
    report.seconds = options.listenSeconds;
    InterruptWatch interrupt; // before the listener thread starts
    ConsolePump pump;
    std::unique_ptr<TIdUDPServer> endpoint;
    try {
        endpoint = OpenEndpoint([&](TObject*, TStream* data, TIdSocketHandle* from) {
            HeardDatagram datagram = Heard(*data, *from, false);
            if (options.json)
                report.heard.push_back(std::move(datagram));
            else
                out << ListenLine(datagram) << std::flush;
        });
    } catch (const Exception& e) {
        report.exitCode = kExitCouldNotStart;
        report.error = PrintableText(e.Message());
        err << "plugcheck-cli: " << report.error << "\n";
        if (options.json)
            out << ListenJson(report) << std::flush;
        return report.exitCode;
    }
    const auto duration = std::chrono::duration<double>(options.listenSeconds);
    pump.RunUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(duration),
                  [&] { return interrupt.Interrupted(); });
    endpoint->SetActive(false);
    if (options.json)
        out << ListenJson(report) << std::flush;
    return report.exitCode;
}

} // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    const ParsedOptions parsed = ParseOptions(argc, argv);
    if (!parsed.error.empty()) {
        err << "plugcheck-cli: " << PrintableText(parsed.error) << "\n\n" << UsageText();
        return kExitCouldNotStart;
    }
    switch (parsed.options.mode) {
    case Mode::Help:
        out << UsageText();
        return 0;
    case Mode::Version:
        out << "plugcheck-cli " << PLUGCHECK_VERSION << "\n";
        return 0;
    case Mode::Listen:
        return RunListen(parsed.options, out, err);
    case Mode::Check:
        break;
    }
    return RunCheck(parsed.options, out, err);
}

} // namespace cli
