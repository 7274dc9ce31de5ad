// Windows: the Application event log through RegisterEventSource and ReportEvent. The texts are
// given as UTF-16; the event's ID picks its message in the source's message table.
#include "output/EventLog.h"

#include "os/WideText_win.h"

#include <windows.h>

#include "EventMessages.h" // made by windmc from EventMessages.mc

namespace cli {
namespace {

// An ID changed in only one of the two places stops the build here, instead of showing events with
// the wrong text.
static_assert(PLUGCHECK_EVENT_WATCH_OK == static_cast<DWORD>(EventId::WatchOk));
static_assert(PLUGCHECK_EVENT_WATCH_WARNING == static_cast<DWORD>(EventId::WatchWarning));
static_assert(PLUGCHECK_EVENT_WATCH_CRITICAL == static_cast<DWORD>(EventId::WatchCritical));
static_assert(PLUGCHECK_EVENT_WATCH_UNKNOWN == static_cast<DWORD>(EventId::WatchUnknown));
static_assert(PLUGCHECK_EVENT_NOTE == static_cast<DWORD>(EventId::Note));
static_assert(PLUGCHECK_EVENT_SERVICE_STARTED == static_cast<DWORD>(EventId::ServiceStarted));
static_assert(PLUGCHECK_EVENT_SERVICE_STOPPED == static_cast<DWORD>(EventId::ServiceStopped));
static_assert(PLUGCHECK_EVENT_SERVICE_FAILED == static_cast<DWORD>(EventId::ServiceFailed));

// Error leaves the switch for the last return, so a value outside the enum is logged as an error
// too.
WORD TypeOf(EventType type)
{
    switch (type) {
    case EventType::Information: return EVENTLOG_INFORMATION_TYPE;
    case EventType::Warning: return EVENTLOG_WARNING_TYPE;
    case EventType::Error: break;
    }
    return EVENTLOG_ERROR_TYPE;
}

class ApplicationLog final : public IEventLog {
public:
    // The null server name means the local computer. A failed registration leaves a null handle,
    // which Report and the destructor check for.
    explicit ApplicationLog(const char* source) : m_handle(RegisterEventSourceW(nullptr, os::WideFromUtf8(source).c_str())) {}
    ~ApplicationLog() override
    {
        if (m_handle)
            DeregisterEventSource(m_handle);
    }
    // A copy would hold the same handle, and it would be deregistered twice.
    ApplicationLog(const ApplicationLog&) = delete;
    ApplicationLog& operator=(const ApplicationLog&) = delete;

    // Works on local vectors and a handle that stays the same after construction, so calls from
    // several threads share nothing that changes.
    void Report(const Event& event) override
    {
        if (!m_handle)
            return; // the log service is not there: nowhere to report to
        std::vector<std::wstring> texts;
        std::vector<LPCWSTR> strings;
        for (const std::string& s : event.strings)
            texts.push_back(os::WideFromUtf8(s));
        // A second loop, because the pointers may only be taken once texts has stopped growing:
        // growth moves the strings, and a short one keeps its characters inside the object, so an
        // earlier pointer would dangle.
        for (const std::wstring& t : texts)
            strings.push_back(t.c_str());
        // The result is dropped, so an event the log refuses is lost without a word to the caller.
        ReportEventW(m_handle, TypeOf(event.type), 0, static_cast<DWORD>(event.id), nullptr,
                     static_cast<WORD>(strings.size()), 0, strings.empty() ? nullptr : strings.data(), nullptr);
    }

private:
    HANDLE m_handle;
};

} // namespace

std::shared_ptr<IEventLog> OpenApplicationLog(const char* source)
{
    return std::make_shared<ApplicationLog>(source);
}

} // namespace cli
