/*
 * Follows the program's output on its way to an event log: bytes are gathered into lines, and
 * lines become events with a type, an id and strings. The tests share an in-memory log with the
 * object they feed, and read the events back from it. They go from the conversion of a single
 * line, through the channel for standard output and the stream for standard error, to a run of the
 * program over both. A last line without its end is reported only when the channel is closed or
 * the stream destroyed, so the order of closing and reading matters.
 */
#include "output/EventLogOutput.h"

#include "CliProgram.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using cli::Event;
using cli::EventId;
using cli::EventType;

namespace {

// Keeps the events in the order they were reported. One lock covers both the append and the copy,
// so events may be reported from one thread while another reads.
class MemoryLog final : public cli::IEventLog {
public:
    void Report(const Event& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    // Returns a copy made under the lock; a reference would let the caller read the vector while
    // Report grows it.
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

// The strings are compared as a whole vector, so their number counts as well: a plugin line
// without performance data must still give two strings, the second one empty, while a note gives
// just one.
void ExpectEvent(const Event& event, EventType type, EventId id, const std::vector<std::string>& strings)
{
    EXPECT_EQ(event.type, type);
    EXPECT_EQ(event.id, id);
    EXPECT_EQ(event.strings, strings);
}

TEST(EventLogOutput, APluginLineIsAnEventOfItsState)
{
    // The word after PLUGCHECK picks the type and the id, the text up to " | " is the first string
    // and the rest is the second. CRITICAL and UNKNOWN are both of type Error, so only the id
    // tells them apart.
    const struct {
        const char* line;
        EventType type;
        EventId id;
        std::vector<std::string> strings;
    } cases[] = {
        {"PLUGCHECK OK - Plug, echo after 0.4 ms | 'echo'=0.000412s;;;0;1 'heard'=2;;;0 'peers'=1;;;0",
         EventType::Information, EventId::WatchOk, {"Plug, echo after 0.4 ms", "'echo'=0.000412s;;;0;1 'heard'=2;;;0 'peers'=1;;;0"}},
        {"PLUGCHECK WARNING - No echo within the second | 'heard'=0;;;0 'peers'=0;;;0", EventType::Warning,
         EventId::WatchWarning, {"No echo within the second", "'heard'=0;;;0 'peers'=0;;;0"}},
        {"PLUGCHECK CRITICAL - Socket Error or UnPlug: Error 10051 | 'heard'=0;;;0 'peers'=0;;;0", EventType::Error,
         EventId::WatchCritical, {"Socket Error or UnPlug: Error 10051", "'heard'=0;;;0 'peers'=0;;;0"}},
        {"PLUGCHECK UNKNOWN - Could not bind socket. Address and port are already in use.", EventType::Error,
         EventId::WatchUnknown, {"Could not bind socket. Address and port are already in use.", ""}},
        // Not a plugin line: kept whole, as a note.
        {"PLUGCHECK SOMETIMES - maybe", EventType::Information, EventId::Note, {"PLUGCHECK SOMETIMES - maybe"}},
        {"Plug", EventType::Information, EventId::Note, {"Plug"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ExpectEvent(cli::PluginLineEvent(c.line), c.type, c.id, c.strings);
    }
}

TEST(EventLogOutput, TheChannelMakesOneEventPerLineHoweverTheBytesCome)
{
    const auto log = std::make_shared<MemoryLog>();
    cli::EventLogChannel channel(log);
    const std::string ok = "PLUGCHECK OK - Plug, echo after 0.4 ms | 'heard'=1;;;0\n";
    // Ends in "\r\n", unlike the other line: the carriage return must not end up in the event's
    // last string.
    const std::string critical = "PLUGCHECK CRITICAL - Socket Error or UnPlug: Error 10051 | 'heard'=0;;;0\r\n";
    // The lone "\n" makes an empty line, which must give no event, so one pass over this text
    // gives three: OK, CRITICAL, OK.
    const std::string text = ok + critical + "\n" + ok;
    // Byte by byte, then all at once: the same events.
    for (const size_t piece : {size_t{1}, text.size()}) {
        // Both passes go through the same channel, so anything left over from the first would
        // spoil the second. Two passes of three events make the six expected below.
        for (size_t at = 0; at < text.size(); at += piece)
            EXPECT_EQ(channel.Write(text.data() + at, std::min(piece, text.size() - at)), std::nullopt);
    }
    const std::vector<Event> events = log->Events();
    ASSERT_EQ(events.size(), 6u);
    for (size_t i = 0; i < events.size(); i += 3) {
        ExpectEvent(events[i], EventType::Information, EventId::WatchOk, {"Plug, echo after 0.4 ms", "'heard'=1;;;0"});
        ExpectEvent(events[i + 1], EventType::Error, EventId::WatchCritical,
                    {"Socket Error or UnPlug: Error 10051", "'heard'=0;;;0"});
        EXPECT_EQ(events[i + 2].id, EventId::WatchOk);
    }
}

TEST(EventLogOutput, TheLastLineWithoutItsEndComesAtClose)
{
    const auto log = std::make_shared<MemoryLog>();
    cli::EventLogChannel channel(log);
    const std::string line = "PLUGCHECK WARNING - No echo within the second";
    // No line end has been written, so the channel has to hold the text back; Close then turns it
    // into an event.
    EXPECT_EQ(channel.Write(line.data(), line.size()), std::nullopt);
    EXPECT_TRUE(log->Events().empty());
    EXPECT_EQ(channel.Close(), std::nullopt);
    ASSERT_EQ(log->Events().size(), 1u);
    ExpectEvent(log->Events()[0], EventType::Warning, EventId::WatchWarning, {"No echo within the second", ""});
}

TEST(EventLogOutput, ALineTooLongForAnEventIsCutWithNothingLost)
{
    const auto log = std::make_shared<MemoryLog>();
    cli::EventLogChannel channel(log);
    // Two full lines' worth and 100 more: with at most kMaxLine characters to an event, this takes
    // three.
    const size_t size = cli::LineSplitter::kMaxLine * 2 + 100;
    const std::string text = std::string(size, 'x') + "\n";
    channel.Write(text.data(), text.size());
    const std::vector<Event> events = log->Events();
    ASSERT_EQ(events.size(), 3u);
    size_t total = 0;
    for (const Event& e : events) {
        EXPECT_LE(e.strings.at(0).size(), cli::LineSplitter::kMaxLine);
        // The text is not a plugin line, so each piece is a note with its text in the first
        // string. The lengths must add up to the size written, without the line end.
        total += e.strings.at(0).size();
    }
    EXPECT_EQ(total, size);
}

TEST(EventLogOutput, StandardErrorsLinesAreWarningsWithoutTheProgramsName)
{
    // The scope ends the stream's life before the events are read for the last time: its
    // destruction is what reports the unfinished line.
    const auto log = std::make_shared<MemoryLog>();
    {
        cli::EventLogErrorOutput err(log);
        // As the program writes its reasons: in pieces.
        err << "plugcheck-cli: " << "cannot create C:\\x\\plugcheck.prom.tmp: Access is denied." << "\n";
        err << "plugcheck-cli: 3 lines dropped";
        // Three writes made the first line but only its "\n" made the event; the second line has
        // no end yet and is not counted.
        EXPECT_EQ(log->Events().size(), 1u);
    }
    const std::vector<Event> events = log->Events();
    ASSERT_EQ(events.size(), 2u);
    // The same id as an unrecognised line on standard output gets, but with the type Warning
    // instead of Information.
    ExpectEvent(events[0], EventType::Warning, EventId::Note, {"cannot create C:\\x\\plugcheck.prom.tmp: Access is denied."});
    ExpectEvent(events[1], EventType::Warning, EventId::Note, {"3 lines dropped"});
}

// The program as the service runs it, over the event log: bad arguments give the plugin line's
// UNKNOWN as an error event and the reason as a warning, and the exit code 3.
TEST(EventLogOutput, TheProgramsOutputBecomesEvents)
{
    const auto log = std::make_shared<MemoryLog>();
    int code = 0;
    {
        cli::EventLogErrorOutput err(log);
        const char* argv[] = {"plugcheck-cli.exe", "--format", "nagios", "--watch", "1"};
        code = cli::RunCli(5, argv, std::make_shared<cli::EventLogChannel>(log), err);
    }
    EXPECT_EQ(code, 3);
    bool unknown = false, reason = false;
    // The two events come by different outputs, so the loop looks for each anywhere in the log and
    // does not rely on their order. Both must name the option that was refused.
    for (const Event& e : log->Events()) {
        unknown = unknown || (e.id == EventId::WatchUnknown && e.type == EventType::Error &&
                              e.strings.at(0).find("--watch") != std::string::npos);
        reason = reason || (e.id == EventId::Note && e.type == EventType::Warning &&
                            e.strings.at(0).find("--watch") != std::string::npos);
    }
    EXPECT_TRUE(unknown) << "no UNKNOWN event";
    EXPECT_TRUE(reason) << "no note with the reason";
}

} // namespace
