/*
 * Keeps one status record and sends it to the service control manager at each accepted change. The
 * calls that change the state check the present one under the lock, then let Report fill in the
 * record and send it.
 */
#include "service/ServiceStatus_win.h"

namespace cli {

void ServiceStatus::Attach(SERVICE_STATUS_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handle = handle;
}

void ServiceStatus::StartPending(DWORD waitHint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_status.dwCurrentState == SERVICE_START_PENDING)
        Report(SERVICE_START_PENDING, 0, waitHint);
}

void ServiceStatus::Running()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_status.dwCurrentState == SERVICE_START_PENDING)
        Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN, 0);
}

bool ServiceStatus::StopPending(DWORD waitHint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first stop request gets true, so the control handler interrupts the watch once.
    if (m_status.dwCurrentState == SERVICE_STOP_PENDING || m_status.dwCurrentState == SERVICE_STOPPED)
        return false;
    Report(SERVICE_STOP_PENDING, 0, waitHint);
    return true;
}

void ServiceStatus::Stopped(int exitCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_status.dwCurrentState == SERVICE_STOPPED)
        return;
    // The manager looks at the service-specific code only when the general one is
    // ERROR_SERVICE_SPECIFIC_ERROR.
    m_status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    m_status.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
    Report(SERVICE_STOPPED, 0, 0);
}

void ServiceStatus::Report(DWORD state, DWORD controls, DWORD waitHint)
{
    // The checkpoint counts the steps of one pending state and is 0 outside them.
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    // Must come before the state is overwritten, since it compares with the old one. Two
    // start-pending reports give 1 and 2, running gives 0, and stop pending begins again at 1.
    m_status.dwCheckPoint = pending && state == m_status.dwCurrentState ? m_status.dwCheckPoint + 1 : pending ? 1 : 0;
    m_status.dwCurrentState = state;
    m_status.dwControlsAccepted = controls;
    m_status.dwWaitHint = waitHint;
    if (m_handle)
        SetServiceStatus(m_handle, &m_status);
}

} // namespace cli
