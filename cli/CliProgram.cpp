#include "CliProgram.h"

#include "CheckRunner.h"
#include "CliOptions.h"
#include "CliReport.h"
#include "ConsolePump.h"
#include "output/ErrorOutput.h"
#include "InterruptWatch.h"
#include "output/OutputWriter.h"
#include "format/PrintableText.h"
#include "format/PrometheusText.h"
#include "format/ReportFormat.h"
#include "output/TextFile.h"
#include "WatchSchedule.h"
#include "rtl/Exception.h"
#include "rtl/Synchronize.h"
#include "udp/IdException.h"
#include "udp/IdUDPServer.h"

#include <chrono>
#include <memory>
#include <set>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// How long a listen's or a watch's report may take to reach standard output once it has ended:
// the program ends within a second of its deadline or interrupt whatever the reader does.
constexpr auto kReportGrace = std::chrono::milliseconds(750);

// Waits for what was queued to be written, and turns a failed write into exit code 3.
int Finish(OutputWriter& writer, int exitCode, ErrorOutput& err, Clock::time_point deadline = Clock::time_point::max())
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

// The report of a check that could not start because the endpoint could not be opened.
CheckReport CouldNotStart(const Exception& e)
{
    CheckReport report;
    report.error = e.Message();
    report.portTaken = dynamic_cast<const EIdCouldNotBindSocket*>(&e) != nullptr;
    return report;
}

int RunCheck(const Options& options, const IReportFormat& format, OutputWriter& writer, ErrorOutput& err)
{
    CheckReport report;
    try {
        CheckRunner runner(options.early);
        report = runner.Run();
    } catch (const Exception& e) {
        report = CouldNotStart(e);
        err << "plugcheck-cli: " << PrintableText(report.error) << "\n";
    }
    err << CheckReasons(report);
    writer.Put(format.Check(report));
    return Finish(writer, format.CheckExitCode(report), err);
}

int RunListen(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
              ErrorOutput& err)
{
    InterruptWatch interrupt; // before the writer's and the listener's threads start
    OutputWriter writer(out, [] { WakeSynchronizeWaiters(); }); // a failed write ends the listen
    ListenReport report;
    report.seconds = options.listenSeconds;
    ConsolePump pump; // runs the endpoint's hand-overs, so it outlives the endpoint
    try {
        const std::unique_ptr<TIdUDPServer> endpoint =
            OpenEndpoint([&](TObject*, TStream* data, TIdSocketHandle* from) {
                HeardDatagram datagram = HeardFrom(*data, *from, false);
                writer.Offer(format.Heard(datagram)); // queued, never written here
                report.heard.Add(std::move(datagram));
            });
        const auto duration = std::chrono::duration<double>(options.listenSeconds);
        pump.RunUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(duration),
                      [&] { return interrupt.Interrupted() || writer.Failed(); });
        endpoint->SetActive(false);
    } catch (const Exception& e) {
        report.exitCode = kExitCouldNotStart;
        report.error = e.Message();
        err << "plugcheck-cli: " << PrintableText(report.error) << "\n";
    }
    report.interrupted = interrupt.Interrupted();
    report.dropped = writer.Dropped();
    writer.Put(format.ListenEnd(report));
    const int code = Finish(writer, report.exitCode, err, Clock::now() + kReportGrace);
    interrupt.ReportDone();
    return code;
}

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

int RunWatch(const Options& options, const IReportFormat& format, const std::shared_ptr<IOutputChannel>& out,
             ErrorOutput& err)
{
    InterruptWatch interrupt; // before the writer's and the listener's threads start
    OutputWriter writer(out, [] { WakeSynchronizeWaiters(); });
    int code = 0;
    try {
        CheckRunner runner(options.early);
        MetricsFile metricsFile(options.textfile, err);
        WatchMetrics metrics;
        std::optional<CheckStatus> last;
        const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.watchSeconds));
        WatchSchedule schedule(Clock::now(), interval);
        while (!interrupt.Interrupted() && !writer.Failed()) {
            const CheckReport report = runner.Run();
            if (!last || *last != report.status) {
                err << CheckReasons(report);
                writer.Offer(format.WatchChange(report));
                last = report.status;
            }
            metrics.lastStatus = report.status;
            for (size_t i = 0; i < kWatchStatuses.size(); ++i)
                metrics.checks[i] += kWatchStatuses[i] == report.status ? 1 : 0;
            metrics.echoSeconds = report.echoSeconds;
            metrics.datagramsHeard = runner.DatagramsHeard();
            uint64_t notKept = 0;
            metrics.peers = runner.TakePeers(notKept);
            metrics.peersNotKept += notKept;
            metrics.linkStateKnown = report.linkState != LinkState::Unread;
            metrics.lastCheck = WallClock::now();
            metrics.checksSkipped = schedule.Skipped(); // up to this check's slot
            metricsFile.Write(metrics);

            runner.Pump().RunUntil(schedule.Next(Clock::now()),
                                   [&] { return interrupt.Interrupted() || writer.Failed(); });
        }
    } catch (const Exception& e) {
        const CheckReport report = CouldNotStart(e);
        err << "plugcheck-cli: " << PrintableText(report.error) << "\n";
        writer.Put(format.Check(report));
        code = kExitCouldNotStart;
    }
    code = Finish(writer, code, err, Clock::now() + kReportGrace);
    interrupt.ReportDone();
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

} // namespace cli
