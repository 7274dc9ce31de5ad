#pragma once
// The log that a watch run as a Windows service writes to instead of standard output and error,
// which a service does not have: the Application event log, under an event source of our own
// whose texts are the message table in plugcheck-cli.exe (cli/output/EventMessages.mc, with
// the same IDs as below). Best effort: an event that cannot be reported is lost, never a failure
// of the work.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cli {

enum class EventType { Information, Warning, Error };

// An event's ID is its message in the table; keep the two in step.
enum class EventId : uint32_t {
    WatchOk = 1,       // a change of the watch's plugin state, by state: "%1" the line, "%2" its
    WatchWarning = 2,  // performance data
    WatchCritical = 3,
    WatchUnknown = 4,  // the watch could not start or go on ("%1" why)
    Note = 10,         // what the watch says on standard error ("%1")
    ServiceStarted = 20, // "%1" the watch's arguments
    ServiceStopped = 21, // "%1" the exit code
    ServiceFailed = 22,  // the service's command line is not a watch ("%1" why)
};

struct Event {
    EventType type = EventType::Information;
    EventId id = EventId::Note;
    std::vector<std::string> strings; // the message's inserts %1, %2, ... (UTF-8)
};

class IEventLog {
public:
    virtual ~IEventLog() = default;
    // Called from any thread.
    virtual void Report(const Event& event) = 0;
};

// Windows: the event source `source` of the local computer's Application log. It may be
// unregistered (a service made with sc create by hand): the events are still stored, shown
// without their texts.
std::shared_ptr<IEventLog> OpenApplicationLog(const char* source);

} // namespace cli
