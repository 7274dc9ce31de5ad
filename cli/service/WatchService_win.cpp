// Windows: the service control dispatcher, the service's main function and its control handler.
// StartServiceCtrlDispatcher runs the dispatcher on the process's first thread; the system calls
// ServiceMain on a thread of its own, which runs the watch (it is the program's main thread from
// then on: the hand-overs run there), and calls the control handler on the dispatcher's thread.
#include "service/WatchService.h"

#include "CliProgram.h"
#include "CliReport.h"
#include "InterruptWatch.h"
#include "format/PrintableText.h"
#include "output/ErrorOutput.h"
#include "output/EventLogOutput.h"
#include "rtl/Synchronize.h"
#include "service/ServiceCommandLine.h"
#include "service/ServiceStatus_win.h"
#include "udp/winsock/WinsockError.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace cli {
namespace {

// A start: the socket library loaded, port 4000 bound and the first check run (one second); the
// hint leaves room for a slow machine. A stop: the check under way, the last events, the file
// removed.
constexpr DWORD kStartWaitHint = 30000;
constexpr DWORD kStopWaitHint = 15000;

// What the dispatcher's functions share; ServiceMain takes no context of ours.
struct ServiceRun {
    int argc = 0;
    const char* const* argv = nullptr;
    ServiceStatus status;
    int exitCode = kExitCouldNotStart;
};
ServiceRun* g_run = nullptr; // set before the dispatcher starts, for the whole of its run

// Passes the events on. The watch's first verdict says that it has started: the port is bound
// and the first check has run (a watch that could not start says UNKNOWN, and stops).
class StartedAtFirstVerdict final : public IEventLog {
public:
    StartedAtFirstVerdict(std::shared_ptr<IEventLog> log, ServiceStatus& status) : m_log(std::move(log)), m_status(status)
    {
    }
    void Report(const Event& event) override
    {
        m_log->Report(event);
        if (event.id == EventId::WatchOk || event.id == EventId::WatchWarning || event.id == EventId::WatchCritical)
            m_status.Running();
    }

private:
    std::shared_ptr<IEventLog> m_log;
    ServiceStatus& m_status;
};

DWORD WINAPI OnControl(DWORD control, DWORD, LPVOID, LPVOID context)
{
    ServiceRun& run = *static_cast<ServiceRun*>(context);
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        // The watch ends as after a Ctrl+C: it leaves its wait at once, removes its file and
        // writes its last events; ServiceMain then reports the service stopped.
        if (run.status.StopPending(kStopWaitHint))
            InterruptForService();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

int RunWatchAsService(ServiceRun& run, const std::shared_ptr<IEventLog>& log)
{
    const ServiceWatch watch = ReadServiceCommandLine(run.argc, run.argv);
    if (!watch.error.empty()) {
        // The service's own command line, as the admin gave it: no text from the network.
        log->Report({EventType::Error, EventId::ServiceFailed, {watch.error}});
        return kExitCouldNotStart;
    }
    run.status.StartPending(kStartWaitHint);
    log->Report({EventType::Information, EventId::ServiceStarted, {DescribeWatch(watch.options)}});

    const auto events = std::make_shared<StartedAtFirstVerdict>(log, run.status);
    EventLogErrorOutput err(events);
    std::vector<const char*> argv;
    for (const std::string& a : watch.arguments)
        argv.push_back(a.c_str());
    try {
        return RunCli(static_cast<int>(argv.size()), argv.data(), std::make_shared<EventLogChannel>(events), err);
    } catch (const std::exception& e) {
        err << "plugcheck-cli: " << PrintableText(e.what()) << "\n";
    } catch (...) {
        err << "plugcheck-cli: unexpected failure\n";
    }
    return kExitCouldNotStart;
}

void WINAPI ServiceMain(DWORD, LPSTR*)
{
    ServiceRun& run = *g_run;
    const SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExA(kServiceName, OnControl, &run);
    if (!handle)
        return; // nothing to report to: the manager sees the process end
    run.status.Attach(handle);
    run.status.StartPending(kStartWaitHint);
    SetMainThread(); // this thread runs the watch, so the hand-overs come to it

    const std::shared_ptr<IEventLog> log = OpenApplicationLog(kServiceName);
    run.exitCode = RunWatchAsService(run, log);
    log->Report({run.exitCode == 0 ? EventType::Information : EventType::Error, EventId::ServiceStopped,
                 {std::to_string(run.exitCode)}});
    run.status.Stopped(run.exitCode);
}

} // namespace

std::optional<int> RunServiceIfAsked(int argc, const char* const* argv)
{
    if (!IsServiceCommandLine(argc, argv))
        return std::nullopt;
    ServiceRun run;
    run.argc = argc;
    run.argv = argv;
    g_run = &run;
    std::string name = kServiceName; // the manager ignores it for a service with a process of its own
    SERVICE_TABLE_ENTRYA table[] = {{name.data(), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherA(table)) {
        // Started by hand: there is a console to say so on.
        const DWORD error = GetLastError();
        StandardError() << "plugcheck-cli: --service is for the service control manager, which did not start this "
                           "program: "
                        << PrintableText(udp::winsock::SystemMessage(error)) << "\n";
        return kExitCouldNotStart;
    }
    return run.exitCode;
}

} // namespace cli
