/*
 * Turns a stream of written text into log events. Text arrives in pieces of any size, and a
 * splitter holds the unfinished line until its newline, its size limit or a final flush completes
 * it. Completed report lines get their event type and ID from the state they name, while lines for
 * standard error become warnings. Each of the two outputs has its own splitter, so their partial
 * lines cannot mix.
 */
#include "output/EventLogOutput.h"

#include <algorithm>

namespace cli {
namespace {

constexpr std::string_view kProgramPrefix = "plugcheck-cli: ";

const struct {
    std::string_view state;
    EventId id;
    EventType type;
} kStates[] = {
    {"OK", EventId::WatchOk, EventType::Information},
    {"WARNING", EventId::WatchWarning, EventType::Warning},
    {"CRITICAL", EventId::WatchCritical, EventType::Error},
    {"UNKNOWN", EventId::WatchUnknown, EventType::Error},
};

bool StartsWith(std::string_view text, std::string_view head)
{
    return text.substr(0, head.size()) == head;
}

} // namespace

Event PluginLineEvent(std::string_view line)
{
    for (const auto& s : kStates) {
        const std::string head = "PLUGCHECK " + std::string(s.state) + " - ";
        if (!StartsWith(line, head))
            continue;
        line.remove_prefix(head.size());
        // The plugin line's text never holds a '|' (the format replaces it), so the first one
        // starts the performance data.
        const size_t bar = line.find(" | ");
        // "PLUGCHECK OK - up | t=1" gives "up" and "t=1". Without a bar, find returns npos, so the
        // whole rest is the text and the performance data is an empty second string.
        const std::string_view what = line.substr(0, bar);
        const std::string_view perfData = bar == std::string_view::npos ? "" : line.substr(bar + 3);
        return Event{s.type, s.id, {std::string(what), std::string(perfData)}};
    }
    return Event{EventType::Information, EventId::Note, {std::string(line)}};
}

Event NoteEvent(std::string_view line)
{
    if (StartsWith(line, kProgramPrefix))
        line.remove_prefix(kProgramPrefix.size());
    return Event{EventType::Warning, EventId::Note, {std::string(line)}};
}

void LineSplitter::Feed(std::string_view text, const OnLine& onLine)
{
    while (!text.empty()) {
        // At least 1 here, since a full partial line is flushed at once; each pass therefore takes
        // something from the text.
        const size_t room = kMaxLine - m_partial.size();
        const size_t end = text.find('\n');
        // A line of exactly kMaxLine bytes still fits, as its newline is not stored. If that
        // newline only comes with the next call, it ends an empty line, which Flush does not
        // report.
        if (end != std::string_view::npos && end <= room) {
            m_partial.append(text.substr(0, end));
            text.remove_prefix(end + 1);
            Flush(onLine);
            continue;
        }
        const size_t take = std::min(room, text.size());
        m_partial.append(text.substr(0, take));
        text.remove_prefix(take);
        if (m_partial.size() == kMaxLine)
            Flush(onLine);
    }
}

void LineSplitter::Flush(const OnLine& onLine)
{
    // Lines ending in "\r\n" lose both characters.
    if (!m_partial.empty() && m_partial.back() == '\r')
        m_partial.pop_back();
    if (!m_partial.empty())
        onLine(m_partial);
    m_partial.clear();
}

std::optional<std::string> EventLogChannel::Write(const char* data, size_t size)
{
    // Takes no lock, unlike EventLogErrorOutput: calls to Write and Close must not overlap.
    m_lines.Feed(std::string_view(data, size), [&](std::string_view line) { m_log->Report(PluginLineEvent(line)); });
    return std::nullopt;
}

std::optional<std::string> EventLogChannel::Close()
{
    m_lines.Flush([&](std::string_view line) { m_log->Report(PluginLineEvent(line)); });
    return std::nullopt;
}

EventLogErrorOutput::~EventLogErrorOutput()
{
    // Runs while m_log and m_lines still exist; no other thread may be writing by now.
    m_lines.Flush([&](std::string_view line) { m_log->Report(NoteEvent(line)); });
}

void EventLogErrorOutput::Write(std::string_view text)
{
    // Held through Report as well, so events are reported in the order their lines were completed.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.Feed(text, [&](std::string_view line) { m_log->Report(NoteEvent(line)); });
}

} // namespace cli
