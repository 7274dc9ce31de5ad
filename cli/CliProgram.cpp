#include "CliProgram.h"

#include "CheckRunner.h"
#include "InterruptWatch.h"
#include "LinkCheck.h"
#include "RunModes.h"
#include "channel/AskWatch.h"
#include "format/PrintableText.h"
#include "output/OutputWriter.h"
#include "output/StreamedOutput.h"
#include "service/WatchService.h"
#include "udp/IdException.h"
#include "udp/LinkState.h"

#include <chrono>
#include <memory>
#include <optional>

namespace cli {

// The report of a check that could not start because the endpoint could not be opened.
CheckReport CouldNotStart(const Exception& e)
{
    CheckReport report;
    report.error = e.Message();
    report.portTaken = dynamic_cast<const EIdCouldNotBindSocket*>(&e) != nullptr;
    return report;
}

CheckedLinks::CheckedLinks(const Options& options)
{
    if (!options.ChoosesLinks())
        return;
    if (const udp::SocketError error = ListHostLinks(m_host))
        throw Exception("the network interfaces could not be listed: " + error.message);
    m_choice.emplace(options.interfaces, options.allInterfaces);
}

CheckReport CheckedLinks::Run(CheckRunner& runner, bool relist)
{
    const bool unlisted = relist && ListHostLinks(m_host);
    if (unlisted)
        m_host.interfaces.clear();
    if (!m_choice)
        return runner.Run();
    RouteLink route;
    if (m_choice->ChoosesRoute())
        if (const udp::SocketError e = udp::FindBroadcastRoute(kProbePort, route.index); e && !route.index)
            route.reason = e.message;
    // Unlisted, every chosen link reads as gone this time, and none is forgotten for it.
    CheckReport report = runner.RunLinks(
        unlisted ? m_choice->Unlisted() : m_choice->Choose(m_host.interfaces, LinkChoice::Clock::now(), route),
        m_host.addresses);
    if (report.links.empty() && !m_choice->All())
        report.error = "no interface to check: no name matches the patterns of -I";
    return report;
}

namespace {

// Writes what was queued, as long as it takes, and turns a failed write into exit code 3.
int Finish(OutputWriter& writer, int exitCode, ErrorOutput& err)
{
    const WriteOutcome outcome = writer.Finish();
    err << OutcomeLines(outcome);
    return outcome.written ? exitCode : kExitCouldNotStart;
}

// The port is taken: this host's watch may hold it, and answers for it; a wait asks it for a
// check now until one is Plug or the time is up (the watch runs one a second at most). Otherwise
// the check could not start, as without a watch, and one more line says why none was asked.
CheckReport AskedWatch(const Options& options, const EIdCouldNotBindSocket& taken, const InterruptWatch* interrupt,
                       ErrorOutput& err, std::string& ranOut)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end =
        Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(options.waitSeconds * 1000));
    const auto stop = [&] { return interrupt && interrupt->Interrupted(); };
    ConsolePump pump([](ArrivedDatagram&) {}); // no endpoint: it only sleeps, and wakes at an interrupt
    std::string why;
    for (;;) {
        const Clock::time_point next = Clock::now() + std::chrono::seconds(1);
        const bool waiting = options.waitSeconds > 0;
        const std::optional<WatchAnswer> answer = AskWatch(options.fresh || waiting ? kRequestNow : kRequestLast, why);
        if (!answer || answer->kind != WatchAnswer::Kind::Report)
            break;
        CheckReport report = FromWatchReport(options, *answer);
        const bool last = !waiting || report.status == CheckStatus::Plug || stop() || report.status == CheckStatus::CouldNotStart;
        if (!last && next >= end)
            ranOut = "plugcheck-cli: --wait ran out before the link answered Plug\n";
        if (last || next >= end) {
            if (report.status == CheckStatus::CouldNotStart)
                err << "plugcheck-cli: " << PrintableText(report.error) << "\n";
            return report;
        }
        pump.RunUntil(next, stop);
    }
    CheckReport report = CouldNotStart(taken);
    report.watchUnasked = why.empty() ? "the watch answered with its census, not a report" : why;
    err << "plugcheck-cli: " << PrintableText(report.error) << "\n"
        << "plugcheck-cli: " << PrintableText(report.watchUnasked) << "\n";
    return report;
}

int RunCheck(const Options& options, const IReportFormat& format, OutputWriter& writer, ErrorOutput& err)
{
    CheckReport report;
    std::optional<InterruptWatch> interrupt; // a wait ends at Ctrl+C with its last check's report
    if (options.waitSeconds > 0)
        interrupt.emplace(); // before the endpoint's threads start
    std::string waited;
    try {
        CheckedLinks links(options);
        CheckRunner runner(options.early);
        report = CheckUntilPlug(links, runner, options.waitSeconds, interrupt ? &*interrupt : nullptr, waited);
    } catch (const EIdCouldNotBindSocket& e) {
        report = AskedWatch(options, e, interrupt ? &*interrupt : nullptr, err, waited);
    } catch (const Exception& e) {
        report = CouldNotStart(e);
        err << "plugcheck-cli: " << PrintableText(report.error) << "\n";
    }
    err << CheckReasons(report) << waited;
    writer.Put(format.Check(report));
    const int code = Finish(writer, format.CheckExitCode(report), err);
    if (interrupt)
        interrupt->ReportDone();
    return code;
}

} // namespace

int RunCli(int argc, const char* const* argv, std::shared_ptr<IOutputChannel> out, ErrorOutput& err)
{
    const ParsedOptions parsed = ParseOptions(argc, argv);
    const Options& options = parsed.options;
    const std::unique_ptr<IReportFormat> format = MakeReportFormat(options);
    if (parsed.error.empty() && options.mode == Mode::Listen)
        return RunListen(options, *format, out, err);
    if (parsed.error.empty() && options.mode == Mode::Watch)
        return RunWatch(options, *format, out, err);

    OutputWriter writer(out, OutputWriter::WriteAtFinish{}); // everything is written at the end
    if (!parsed.error.empty()) {
        err << "plugcheck-cli: " << PrintableText(parsed.error) << "\n"
            << "Try 'plugcheck-cli --help' for more information.\n";
        if (options.mode == Mode::Watch)
            TellServiceManagerWhy("plugcheck-cli: " + PrintableText(parsed.error));
        CheckReport report;
        report.error = parsed.error;
        writer.Put(format->Check(report)); // a script that asked for JSON or a plugin line still gets one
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
    case Mode::Watch:
    case Mode::Check:
        break;
    }
    return RunCheck(options, *format, writer, err);
}

void CheckedLinks::SplitPeers(CheckRunner& runner, CheckReport& report)
{
    if (m_choice || report.peers == 0)
        return; // chosen links split their own
    // The route's link is the interface the probe left by: its network splits the peers.
    const uint32_t index = udp::LastBroadcastInterface();
    HostLinks listed;
    const HostLinks* host = &m_host;
    if (m_host.interfaces.empty() && !ListHostLinks(listed))
        host = &listed; // a check along the route lists nothing before it
    std::string network;
    for (const udp::NetInterface& i : host->interfaces)
        if (const udp::InterfaceAddress* own = i.OwnAddress(); own && i.index == index)
            network = own->NetworkText();
    runner.SplitPeers(report, network);
}

} // namespace cli
