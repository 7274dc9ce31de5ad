#pragma once
// What the service tells the service control manager about itself. The state only ever moves
// forward: start pending, running, stop pending, stopped; a late call for an earlier state is
// ignored. Called from the service's thread, the output writer's (running) and the control
// handler's (stop pending), so every report is made under one lock.
#include <windows.h>
#include <winsvc.h>

#include <mutex>

namespace cli {

class ServiceStatus {
public:
    // Once RegisterServiceCtrlHandlerEx has given the handle; nothing is reported before.
    void Attach(SERVICE_STATUS_HANDLE handle);

    // Still starting, one step further: the next report comes within `waitHint` milliseconds.
    void StartPending(DWORD waitHint);
    // Started: stop and shutdown are taken from now on.
    void Running();
    // Stopping: no more controls are taken. False when the service is stopping or stopped already.
    bool StopPending(DWORD waitHint);
    // Stopped, with the program's exit code (0: no error; else a service-specific error).
    void Stopped(int exitCode);

private:
    void Report(DWORD state, DWORD controls, DWORD waitHint); // with the lock held

    std::mutex m_mutex;
    SERVICE_STATUS_HANDLE m_handle = nullptr;
    SERVICE_STATUS m_status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, NO_ERROR, 0, 0, 0};
};

} // namespace cli
