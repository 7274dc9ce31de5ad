#pragma once
// A watch's output as events, for a watch that runs as a service (no standard output or error):
// each line of the report channel is a plugin line ("PLUGCHECK <STATE> - <what> | <perfdata>")
// and becomes one event of its state (OK information, WARNING warning, CRITICAL and UNKNOWN
// error); each line for standard error becomes a warning. Neither ever fails, so no output can
// end the watch.
#include "output/ErrorOutput.h"
#include "output/EventLog.h"
#include "output/OutputChannel.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace cli {

// The event of one plugin line (without its "\n"). A line of another shape is an informational
// note.
Event PluginLineEvent(std::string_view line);
// The event of one line for standard error: a warning, without the "plugcheck-cli: " that names
// the program on a terminal (the event's source names it).
Event NoteEvent(std::string_view line);

// Cuts written text into lines; a line longer than an event can hold is cut, not kept growing.
class LineSplitter {
public:
    static constexpr size_t kMaxLine = 16 * 1024;
    using OnLine = std::function<void(std::string_view line)>;
    void Feed(std::string_view text, const OnLine& onLine);
    // The unfinished last line, if any.
    void Flush(const OnLine& onLine);

private:
    std::string m_partial;
};

class EventLogChannel final : public IOutputChannel {
public:
    explicit EventLogChannel(std::shared_ptr<IEventLog> log) : m_log(std::move(log)) {}
    std::optional<std::string> Write(const char* data, size_t size) override;
    std::optional<std::string> Close() override;

private:
    std::shared_ptr<IEventLog> m_log;
    LineSplitter m_lines;
};

class EventLogErrorOutput final : public ErrorOutput {
public:
    explicit EventLogErrorOutput(std::shared_ptr<IEventLog> log) : m_log(std::move(log)) {}
    ~EventLogErrorOutput() override; // reports an unfinished last line
    void Write(std::string_view text) override;

private:
    std::shared_ptr<IEventLog> m_log;
    std::mutex m_mutex;
    LineSplitter m_lines;
};

} // namespace cli
