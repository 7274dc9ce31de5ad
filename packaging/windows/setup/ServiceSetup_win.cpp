// plugcheck-service-setup.exe: the MSI's custom actions for the watch's service (the Binary
// table holds it; it is never installed). Run by the installer, deferred and as LocalSystem:
//   save [keep]     before the older version is removed: records whether the service plugcheck
//                   runs and its start type (delayed or not) under HKLM\Software\plugcheck\Setup;
//                   with keep, a record already made stands
//   restore [START] once the service is installed: gives it the recorded start type and starts
//                   it when it ran, then forgets the record; with nothing recorded (a first
//                   install), START (auto, delayed or manual) sets the start type and, when not
//                   manual, starts it. Without START (the rollback of save) only a record counts.
// Either way the service gets its own SID (unrestricted), which its folder grant is made to, so
// that its first start already carries it. Exit code 0, or 1 with nothing changed (the service
// or the record could not be read or set). A service that does not start is the watch's to
// report (Application log), not the installer's: its start is asked for, not awaited.
// The MSI needs Windows Installer 5.0, that is Windows 7 or later: the service calls of Vista.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#include <windows.h>

#include <stdlib.h> // __argc, __wargv

#include <cwchar>

namespace {

constexpr wchar_t kService[] = L"plugcheck";
constexpr wchar_t kRecord[] = L"Software\\plugcheck\\Setup";

struct Record {
    DWORD startType = SERVICE_DEMAND_START;
    DWORD delayed = 0;
    DWORD running = 0;
};

class Handle {
public:
    explicit Handle(SC_HANDLE handle) : m_handle(handle) {}
    ~Handle()
    {
        if (m_handle)
            CloseServiceHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SC_HANDLE Get() const { return m_handle; }

private:
    SC_HANDLE m_handle;
};

bool ReadValue(HKEY key, const wchar_t* name, DWORD& value)
{
    DWORD size = sizeof value;
    DWORD type = 0;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

bool WriteValue(HKEY key, const wchar_t* name, DWORD value)
{
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&value);
    return RegSetValueExW(key, name, 0, REG_DWORD, bytes, sizeof value) == ERROR_SUCCESS;
}

// false: nothing recorded.
bool TakeRecord(Record& record)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecord, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const bool complete = ReadValue(key, L"StartType", record.startType) &&
                          ReadValue(key, L"Delayed", record.delayed) && ReadValue(key, L"Running", record.running);
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRecord);
    return complete;
}

bool Recorded()
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRecord, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

int Save(bool keep)
{
    if (keep && Recorded())
        return 0;
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRecord); // an older, unused record
    Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.Get())
        return 1;
    Handle service(OpenServiceW(manager.Get(), kService, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    if (!service.Get())
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : 1; // a first install
    Record record;
    DWORD needed = 0;
    QueryServiceConfigW(service.Get(), nullptr, 0, &needed);
    alignas(QUERY_SERVICE_CONFIGW) static BYTE buffer[8192];
    if (needed > sizeof buffer ||
        !QueryServiceConfigW(service.Get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer), sizeof buffer, &needed))
        return 1;
    record.startType = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer)->dwStartType;
    SERVICE_DELAYED_AUTO_START_INFO delayed{};
    if (QueryServiceConfig2W(service.Get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, reinterpret_cast<BYTE*>(&delayed),
                             sizeof delayed, &needed))
        record.delayed = delayed.fDelayedAutostart ? 1 : 0; // Windows XP has no delayed start
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.Get(), &status))
        return 1;
    record.running = status.dwCurrentState != SERVICE_STOPPED && status.dwCurrentState != SERVICE_STOP_PENDING;
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRecord, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 1;
    const bool written = WriteValue(key, L"StartType", record.startType) &&
                         WriteValue(key, L"Delayed", record.delayed) && WriteValue(key, L"Running", record.running);
    RegCloseKey(key);
    if (!written)
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRecord);
    return written ? 0 : 1;
}

// START's value; false for anything else.
bool FromStart(const wchar_t* start, Record& record)
{
    if (std::wcscmp(start, L"manual") == 0)
        record = {SERVICE_DEMAND_START, 0, 0};
    else if (std::wcscmp(start, L"auto") == 0)
        record = {SERVICE_AUTO_START, 0, 1};
    else if (std::wcscmp(start, L"delayed") == 0)
        record = {SERVICE_AUTO_START, 1, 1};
    else
        return false;
    return true;
}

int Restore(const wchar_t* start)
{
    Record record;
    if (!TakeRecord(record) && !(start && FromStart(start, record)))
        return start ? 1 : 0; // a rollback with nothing recorded has nothing to put back
    Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.Get())
        return 1;
    Handle service(OpenServiceW(manager.Get(), kService, SERVICE_CHANGE_CONFIG | SERVICE_START));
    if (!service.Get())
        return 1;
    if (!ChangeServiceConfigW(service.Get(), SERVICE_NO_CHANGE, record.startType, SERVICE_NO_CHANGE, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr))
        return 1;
    // Refused by systems without them (Windows XP; Wine): the service then starts without its
    // own SID, or with Windows but not delayed.
    SERVICE_SID_INFO sid{SERVICE_SID_TYPE_UNRESTRICTED};
    ChangeServiceConfig2W(service.Get(), SERVICE_CONFIG_SERVICE_SID_INFO, &sid);
    if (record.startType == SERVICE_AUTO_START) {
        SERVICE_DELAYED_AUTO_START_INFO delayed{record.delayed != 0};
        ChangeServiceConfig2W(service.Get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed);
    }
    if (record.running)
        StartServiceW(service.Get(), 0, nullptr);
    return 0;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const bool keep = __argc == 3 && std::wcscmp(__wargv[2], L"keep") == 0;
    if ((__argc == 2 || keep) && std::wcscmp(__wargv[1], L"save") == 0)
        return Save(keep);
    if ((__argc == 2 || __argc == 3) && std::wcscmp(__wargv[1], L"restore") == 0)
        return Restore(__argc == 3 ? __wargv[2] : nullptr);
    return 1;
}
