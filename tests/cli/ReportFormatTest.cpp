// The formats: what each kind of report becomes in text, JSON and NDJSON (and nothing, quietly).
#include "format/ReportFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <string>

using cli::CheckReport;
using cli::CheckStatus;
using cli::Format;
using cli::HeardDatagram;
using cli::ListenReport;
using nlohmann::json;

namespace {

// Pins the exact output that cli::MakeReportFormat's formatters give for a check, a heard
// datagram, the end of a listen and a census change. Small builders fill reports with fixed
// values, one shared time among them, so whole strings and whole JSON objects can be compared.
// Plain text is matched byte for byte; JSON mostly goes through OneLine, which also demands a
// single printable line, and is then compared after parsing. The parameterised suites run one test
// body over a table of inputs and expected lines. No socket or clock is used, so a failure points
// at the formatting or at the expected text.
const cli::WallClock::time_point kAt{std::chrono::milliseconds(1797359405123)}; // 2026-12-15T18:30:05.123Z

// Every datagram is stamped with kAt, so the expected times are constants. `bytes` may hold NULs,
// but then the caller must build the string with an explicit length, as a plain literal would stop
// at the first one.
HeardDatagram Datagram(std::string address, uint16_t port, std::string bytes, bool echo)
{
    return {kAt, std::move(address), port, std::move(bytes), echo};
}

// The baseline that most tests copy and then alter. Two values carry a conversion: 1002.123456 ms
// must come out as 1002.123, and 0.000412 s as an echo of 0.412 ms. Fields not set here, such as
// peersOtherNetworks, error and links, keep their defaults, and the JSON tests rely on those too,
// so a new value here changes their expected objects.
CheckReport PlugReport()
{
    CheckReport r;
    r.status = CheckStatus::Plug;
    r.time = kAt;
    r.computerName = "ALPHA";
    r.elapsedMs = 1002.123456;
    r.echoSeconds = 0.000412;
    r.peers = 1;
    r.peersOwnNetwork = 1;
    r.censusDatagrams = 3; // counted, never among the datagrams heard
    r.linkState = cli::LinkState::Read;
    r.heard.Add(Datagram("198.51.100.1", 4000, "ALPHA", true));
    // The literal is split after \x1b because a hex escape takes every hex digit that follows, and
    // the letter a is one. The length 4 keeps the embedded NUL, giving the bytes 1b 61 00 ff: one
    // control byte, one letter, one NUL and one byte that is not valid UTF-8.
    r.heard.Add(Datagram("198.51.100.2", 51000, std::string("\x1b" "a\0\xff", 4), false));
    return r;
}

cli::Options Opts(Format format)
{
    cli::Options options;
    options.format = format;
    return options;
}

// Makes a new formatter for each call, so nothing can carry over from one report to the next.
// Tests that need several calls on one formatter make it themselves.
std::string CheckIn(Format format, const CheckReport& r)
{
    return cli::MakeReportFormat(Opts(format))->Check(r);
}

// Every character of `text` is printable ASCII, but for the line ends.
void ExpectPrintable(const std::string& text)
{
    // A byte such as 0xff fails whether char is signed (it is then below 0x20) or unsigned (above
    // 0x7e). The cast to unsigned char in the message shows it as 255 rather than -1.
    for (char ch : text)
        EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << static_cast<int>(static_cast<unsigned char>(ch));
}

// One object on one line.
json OneLine(const std::string& text)
{
    // Needed beside the next check: for an empty text, find gives npos and size() - 1 wraps round
    // to the same value, so that comparison alone would pass.
    EXPECT_FALSE(text.empty());
    // The first line end must also be the last character, which rules out both a second line and a
    // missing line end.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    ExpectPrintable(text);
    return json::parse(text);
}

// `line` is the whole output including its line end; an empty one means that nothing is printed.
struct TextCase {
    CheckStatus status;
    const char* error;
    const char* line;
};

class TextCheck : public ::testing::TestWithParam<TextCase> {};

} // namespace

TEST_P(TextCheck, IsTheVerdictWithTheReasonOnlyWhenTheProbeFailed)
{
    // Only the status and the error differ from the baseline, so the peers and datagrams still in
    // the report must leave no trace in the text.
    CheckReport r = PlugReport();
    r.status = GetParam().status;
    r.error = GetParam().error;
    EXPECT_EQ(CheckIn(Format::Text, r), GetParam().line);
}

// The three NotSent rows cover the reason's forms: appended after a colon, left out together with
// the colon when empty, and escaped, where the single byte 1b becomes the four characters \x1b.
INSTANTIATE_TEST_SUITE_P(
    Table, TextCheck,
    ::testing::Values(TextCase{CheckStatus::Plug, "", "Plug\n"}, TextCase{CheckStatus::NoEcho, "", "No echo\n"},
                      TextCase{CheckStatus::NotSent, "Network is unreachable", "Socket Error or UnPlug: Network is unreachable\n"},
                      TextCase{CheckStatus::NotSent, "", "Socket Error or UnPlug\n"},
                      TextCase{CheckStatus::NotSent, "bad\x1b", "Socket Error or UnPlug: bad\\x1b\n"},
                      TextCase{CheckStatus::CouldNotStart, "Could not bind socket.", ""})); // the reason is on stderr

TEST(TextFormat, ListenPrintsEachDatagramAsALineEscapedAndNoSummary)
{
    const auto text = cli::MakeReportFormat(Opts(Format::Text));
    EXPECT_EQ(text->Heard(Datagram("198.51.100.2", 4000, "BRAVO", false)), "198.51.100.2:4000 5 bytes: BRAVO\n");
    // The size counts the raw bytes, not the printed characters: these 6 bytes are written as 12
    // characters, since each of the two control bytes takes four.
    EXPECT_EQ(text->Heard(Datagram("198.51.100.2", 4000, "\x1b]0;x\x07", false)),
              "198.51.100.2:4000 6 bytes: \\x1b]0;x\\x07\n");
    EXPECT_EQ(text->ListenEnd(ListenReport{}), "");
}

TEST(QuietFormat, PrintsNothingForAnyReport)
{
    const auto quiet = cli::MakeReportFormat(Opts(Format::Quiet));
    EXPECT_EQ(quiet->Check(PlugReport()), "");
    EXPECT_EQ(quiet->Heard(Datagram("198.51.100.2", 4000, "BRAVO", false)), "");
    EXPECT_EQ(quiet->ListenEnd(ListenReport{}), "");
}

TEST(JsonFormat, CheckKeepsEveryEarlierKeyAndAddsStatusTimeHexAndTheTotal)
{
    // The whole object is compared, so an added key fails as surely as a missing one. With no
    // links in the report there is no "interfaces" key either.
    const json j = OneLine(CheckIn(Format::Json, PlugReport()));
    EXPECT_EQ(j, json::parse(R"({"verdict":"Plug","status":"plug","time":"2026-12-15T18:30:05.123Z",
        "computer_name":"ALPHA","elapsed_ms":1002.123,"exit_code":0,"error":null,"heard_total":2,
        "echo_ms":0.412,"peers":1,"peers_own_network":1,"peers_other_networks":0,"census_datagrams":3,
        "link_state":"read","heard":[
          {"time":"2026-12-15T18:30:05.123Z","address":"198.51.100.1","port":4000,"size":5,"echo":true,
           "text":"ALPHA","data_hex":"414c504841"},
          {"time":"2026-12-15T18:30:05.123Z","address":"198.51.100.2","port":51000,"size":4,"echo":false,
           "text":"\\x1ba\\x00\\xff","data_hex":"1b6100ff"}]})"));
    // The comparison above cannot see the order of keys, so the raw text is checked. rfind with
    // position 0 tries a match only at the start, which makes it a prefix test.
    EXPECT_EQ(CheckIn(Format::Json, PlugReport()).rfind(R"({"verdict":"Plug",)", 0), 0u) << "the verdict first";
}

TEST(JsonFormat, EachStatusHasItsWordAndExitCodeAndNullsWhereNothingWasKnown)
{
    struct Case {
        CheckStatus status;
        const char* word;
        int code;
    };
    // Nothing but the status changes between the rounds, so the word and the exit code must both
    // follow from it, and alike in JSON and NDJSON.
    for (const Case c : {Case{CheckStatus::Plug, "plug", 0}, Case{CheckStatus::NoEcho, "no_echo", 1},
                         Case{CheckStatus::NotSent, "not_sent", 2}, Case{CheckStatus::CouldNotStart, "could_not_start", 3}}) {
        SCOPED_TRACE(c.word);
        CheckReport r = PlugReport();
        r.status = c.status;
        for (Format f : {Format::Json, Format::Ndjson}) {
            const json j = OneLine(CheckIn(f, r));
            EXPECT_EQ(j.at("status"), c.word);
            EXPECT_EQ(j.at("exit_code"), c.code);
        }
    }
    // The status is left alone on purpose of the case: the verdict below holds only if a default
    // report counts as could not start.
    CheckReport none; // could not start: no check ran
    none.error = "Could not bind socket. Address and port are already in use.";
    const json j = OneLine(CheckIn(Format::Json, none));
    EXPECT_EQ(j.at("verdict"), "Could not start");
    // at() throws on an absent key, so each of these must be present and null, not left out.
    for (const char* key : {"time", "computer_name", "elapsed_ms"})
        EXPECT_TRUE(j.at(key).is_null()) << key;
    EXPECT_EQ(j.at("error"), none.error);
    EXPECT_EQ(j.at("heard_total"), 0);
    EXPECT_TRUE(j.at("heard").empty());
}

TEST(JsonFormat, ListenIsOneObjectWithTheKeptDatagramsAndTheCounts)
{
    ListenReport r;
    r.seconds = 2.5;
    // Dropped datagrams are a count of their own: with one kept and three dropped, heard_total
    // stays 1.
    r.dropped = 3;
    r.interrupted = true;
    r.heard.Add(Datagram("198.51.100.2", 4000, "BRAVO", false));
    const auto format = cli::MakeReportFormat(Opts(Format::Json));
    EXPECT_EQ(format->Heard(r.heard.Kept()[0]), "") << "kept for the end, not streamed";
    EXPECT_EQ(OneLine(format->ListenEnd(r)), json::parse(R"({"listen_seconds":2.5,"exit_code":0,"error":null,
        "heard_total":1,"census_datagrams":0,"dropped":3,"interrupted":true,
        "heard":[{"time":"2026-12-15T18:30:05.123Z","address":"198.51.100.2","port":4000,"size":5,
                  "text":"BRAVO","data_hex":"425241564f"}]})"));
}

TEST(NdjsonFormat, StreamsEachDatagramAsATypedLineAndEndsWithASummary)
{
    const auto format = cli::MakeReportFormat(Opts(Format::Ndjson));
    EXPECT_EQ(OneLine(format->Heard(Datagram("198.51.100.2", 4000, std::string("\0\x1b\xff", 3), false))),
              json::parse(R"({"type":"datagram","time":"2026-12-15T18:30:05.123Z","address":"198.51.100.2",
                  "port":4000,"size":3,"text":"\\x00\\x1b\\xff","data_hex":"001bff"})"));
    // A name in Cyrillic is written as it is, not as \u escapes; a bidi override stays escaped.
    const std::string line =
        format->Heard(Datagram("198.51.100.2", 4000, "\xd1\x81\xd0\xb5\xd1\x82\xd1\x8c\xe2\x80\xae", false));
    // The line holds non-ASCII text, so it is searched directly; OneLine would reject it. The
    // override's three bytes e2 80 ae are each escaped, and JSON then doubles each backslash,
    // which takes four in this literal.
    EXPECT_NE(line.find("\"text\":\"\xd1\x81\xd0\xb5\xd1\x82\xd1\x8c\\\\xe2\\\\x80\\\\xae\""), std::string::npos) << line;
    ListenReport r;
    r.seconds = 8;
    r.exitCode = 3;
    r.error = "Could not bind socket.";
    r.heard.Add(Datagram("198.51.100.2", 4000, "BRAVO", false));
    // The summary counts the datagram in the report but does not list it, unlike the JSON form,
    // because NDJSON gives each one its own line through Heard. The exit code is the report's own
    // exitCode.
    EXPECT_EQ(OneLine(format->ListenEnd(r)), json::parse(R"({"type":"summary","listen_seconds":8,"heard_total":1,"census_datagrams":0,
        "dropped":0,"interrupted":false,"exit_code":3,"error":"Could not bind socket."})"));
    const json check = OneLine(format->Check(PlugReport()));
    EXPECT_EQ(check.at("type"), "check");
    EXPECT_EQ(check.at("verdict"), "Plug");
    EXPECT_EQ(check.at("heard").size(), 2u);
}

TEST(HeardList, KeepsTheFirst64AndCountsAll)
{
    cli::HeardList heard;
    for (int i = 0; i < 1000; ++i)
        heard.Add(Datagram("198.51.100.2", 4000, std::to_string(i), false));
    EXPECT_EQ(heard.Total(), 1000u);
    // An ASSERT, since front() and back() on an empty list would be undefined.
    ASSERT_EQ(heard.Kept().size(), cli::kHeardKept);
    EXPECT_EQ(heard.Kept().front().bytes, "0");
    // Tells the first 64 from the last 64: a list that kept the latest would end in "999".
    EXPECT_EQ(heard.Kept().back().bytes, "63");
    CheckReport r = PlugReport();
    r.heard = heard;
    const json j = OneLine(CheckIn(Format::Json, r));
    EXPECT_EQ(j.at("heard_total"), 1000);
    EXPECT_EQ(j.at("heard").size(), 64u);
}

namespace {

// Leaves `event` at its default, which the NDJSON test below expects to read "hearing", and the
// counts by network at 0.
cli::CensusChange Hearing(std::string link, std::string network, size_t peers, bool hearing, double window)
{
    cli::CensusChange c;
    c.time = kAt;
    c.link = std::move(link);
    c.network = std::move(network);
    c.peers = peers;
    c.hearing = hearing;
    c.windowSeconds = window;
    return c;
}

// A watched link that stops hearing other hosts and hears them again: a line in each watch
// format, its state the check's own (a host alone on its segment hears nobody either).
TEST(WatchCensus, EachWatchFormatReportsTheChangeInItsOwnForm)
{
    const cli::CensusChange stopped = Hearing("eth0", "198.51.100.0/24", 0, false, 90);
    const cli::CensusChange again = Hearing("eth0", "198.51.100.0/24", 2, true, 90);
    // Covers two wordings at once: an empty link name becomes "the route's link", and a single
    // peer takes the singular "host".
    const cli::CensusChange one = Hearing("", "", 1, true, 6);
    cli::Options nagios;
    nagios.format = Format::Nagios;
    cli::Options ndjson;
    ndjson.format = Format::Ndjson;
    // Left at its defaults, which must mean the text format.
    cli::Options text;
    const CheckReport plug = PlugReport();

    EXPECT_EQ(cli::MakeReportFormat(text)->WatchCensus(plug, stopped),
              "2026-12-15T18:30:05.123Z eth0: hears no other host within 90 s\n");
    EXPECT_EQ(cli::MakeReportFormat(text)->WatchCensus(plug, again), "2026-12-15T18:30:05.123Z eth0: hears 2 other hosts again\n");
    EXPECT_EQ(cli::MakeReportFormat(text)->WatchCensus(plug, one),
              "2026-12-15T18:30:05.123Z the route's link: hears 1 other host again\n");
    EXPECT_EQ(cli::MakeReportFormat(nagios)->WatchCensus(plug, stopped),
              "PLUGCHECK OK - eth0: hears no other host within 90 s\n");
    // The same census change under a failed check: only the state word moves from OK to CRITICAL.
    CheckReport notSent = plug;
    notSent.status = CheckStatus::NotSent;
    EXPECT_EQ(cli::MakeReportFormat(nagios)->WatchCensus(notSent, stopped),
              "PLUGCHECK CRITICAL - eth0: hears no other host within 90 s\n");
    const json line = json::parse(cli::MakeReportFormat(ndjson)->WatchCensus(plug, stopped));
    EXPECT_EQ(line, json::parse(R"({"type":"census","time":"2026-12-15T18:30:05.123Z","interface":"eth0",
        "network":"198.51.100.0/24","peers":0,"hearing":false,"census_window_s":90,"event":"hearing",
        "address":null,"peers_own_network":0,"peers_other_networks":0,"heard_by":0,"census_senders":0,"lost":0})"));
    cli::Options json; // not a watch's format
    json.format = Format::Json;
    EXPECT_EQ(cli::MakeReportFormat(json)->WatchCensus(plug, stopped), "");
}

} // namespace

TEST(JsonFormat, EachLinkSplitsItsPeersByNetworkAndCountsCensusDatagramsApart)
{
    CheckReport r = PlugReport();
    cli::LinkReport eth0;
    eth0.name = "eth0";
    eth0.status = CheckStatus::Plug;
    eth0.peers = 5;
    eth0.peersOwnNetwork = 3;
    eth0.peersOtherNetworks = 2;
    eth0.censusDatagrams = 4;
    cli::LinkReport eth1;
    eth1.name = "eth1";
    eth1.status = CheckStatus::NoEcho;
    // eth1 keeps its default counts, so the zeros expected of it show that eth0's numbers do not
    // leak into the next link.
    r.links = {eth0, eth1};
    r.peers = 5;
    r.peersOwnNetwork = 3;
    r.peersOtherNetworks = 2;
    r.censusDatagrams = 4;
    const json j = OneLine(CheckIn(Format::Json, r));
    // The check's totals were set to the same numbers as eth0's, 5 peers being 3 + 2, so one loop
    // serves both objects.
    for (const json& o : {j, j.at("interfaces")[0]}) {
        EXPECT_EQ(o.at("peers"), 5);
        EXPECT_EQ(o.at("peers_own_network"), 3);
        EXPECT_EQ(o.at("peers_other_networks"), 2);
        EXPECT_EQ(o.at("census_datagrams"), 4);
    }
    EXPECT_EQ(j.at("interfaces")[1].at("peers_own_network"), 0);
    EXPECT_EQ(j.at("interfaces")[1].at("census_datagrams"), 0);
    EXPECT_EQ(j.at("heard").size(), 2u) << "the datagrams heard as the check kept them";
    // NDJSON: a line per link, each with its own counts.
    std::istringstream lines(CheckIn(Format::Ndjson, r));
    // Read line by line, as OneLine accepts only one. If the second line were absent, `second`
    // would stay empty and its parse would throw, failing the test.
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(json::parse(first).at("peers_other_networks"), 2);
    EXPECT_EQ(json::parse(first).at("census_datagrams"), 4);
    EXPECT_EQ(json::parse(second).at("name"), "eth1");
    EXPECT_EQ(json::parse(second).at("peers_own_network"), 0);
}

namespace {

// One census event or its end: `holds` is true when the condition begins and false when it is
// over. An empty `address` means the event names no host, and a `memorySeconds` of 0 that the
// length of the memory is unknown.
struct EventCase {
    const char* what;
    cli::CensusEvent event;
    bool holds;
    const char* address;
    size_t own, other, heardBy, senders;
    double memorySeconds;
    const char* line; // after "<link>: "
};

// GoogleTest finds this by the argument's namespace, so it must stay beside EventCase. Without it
// a failing case would be shown as the struct's raw bytes.
void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.what;
}

// Shares its name with the enum cli::CensusEvent, so the enum is written with its namespace and
// only its enumerators are brought in by using-declarations.
class CensusEvent : public ::testing::TestWithParam<EventCase> {};

// Peers are the sum of both networks, so a case with 4 own and 1 other reports 5, and the window
// is always 90 s.
cli::CensusChange Change(const EventCase& c, std::string link)
{
    cli::CensusChange change = Hearing(std::move(link), "198.51.100.0/24", c.own + c.other, c.holds, 90);
    change.event = c.event;
    change.address = c.address;
    change.peersOwnNetwork = c.own;
    change.peersOtherNetworks = c.other;
    change.heardBy = c.heardBy;
    change.censusSenders = c.senders;
    // One host is lost while a Lost event holds; its end, and every other event, reports 0.
    change.lostTotal = c.event == cli::CensusEvent::Lost && c.holds ? 1 : 0;
    change.memorySeconds = c.memorySeconds;
    return change;
}

} // namespace

// Each event and its end: one line in text (with the time), the plugin line (with the check's
// state: the census never changes it) and NDJSON (its word and counts).
TEST_P(CensusEvent, IsOneLineInEachWatchFormat)
{
    const EventCase& c = GetParam();
    const cli::CensusChange change = Change(c, "eth0");
    const CheckReport plug = PlugReport();
    cli::Options nagios;
    nagios.format = Format::Nagios;
    cli::Options ndjson;
    ndjson.format = Format::Ndjson;
    EXPECT_EQ(cli::MakeReportFormat(cli::Options{})->WatchCensus(plug, change),
              std::string("2026-12-15T18:30:05.123Z eth0: ") + c.line + "\n");
    EXPECT_EQ(cli::MakeReportFormat(nagios)->WatchCensus(plug, change), std::string("PLUGCHECK OK - eth0: ") + c.line + "\n");
    const json o = OneLine(cli::MakeReportFormat(ndjson)->WatchCensus(plug, change));
    EXPECT_EQ(o.at("type"), "census");
    EXPECT_EQ(o.at("event"), cli::CensusEventWord(c.event));
    EXPECT_EQ(o.at("hearing"), c.holds);
    // Tests the first character, so an empty address must appear as null and not as an empty
    // string.
    if (*c.address)
        EXPECT_EQ(o.at("address"), c.address);
    else
        EXPECT_TRUE(o.at("address").is_null());
    EXPECT_EQ(o.at("peers"), c.own + c.other);
    EXPECT_EQ(o.at("peers_own_network"), c.own);
    EXPECT_EQ(o.at("peers_other_networks"), c.other);
    EXPECT_EQ(o.at("heard_by"), c.heardBy);
    EXPECT_EQ(o.at("census_senders"), c.senders);
    EXPECT_EQ(o.at("lost"), change.lostTotal);
    // Only the presence of these keys is checked here; their values are compared in the whole
    // object of the WatchCensus test above.
    for (const char* key : {"time", "interface", "network", "census_window_s"})
        EXPECT_TRUE(o.contains(key)) << key;
}

using cli::CensusEvent::Lost;
using cli::CensusEvent::Stranger;
using cli::CensusEvent::Unheard;
using cli::CensusEvent::WrongSegment;

// The memory's length picks its unit: 90 gives "90 s", 600 "10 min", 7200 "2 h", 86400 "the last
// day" and 172800 "2 days". An end can have several wordings: WrongSegment depends on whether any
// host of the own network is heard, Unheard on how many hosts hear this one and whether any sends
// its census. The lambda turns `what` into the test's name, so each must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CensusEvent,
    ::testing::Values(
        EventCase{"WrongSegment", WrongSegment, true, "", 0, 2, 0, 2, 0,
                  "hears only hosts of other networks (2), none of 198.51.100.0/24: wrong VLAN, or a wrong address on this host"},
        EventCase{"WrongSegmentEnds", WrongSegment, false, "", 4, 0, 4, 4, 0, "hears hosts of its own network again"},
        EventCase{"WrongSegmentEndsHearingNobody", WrongSegment, false, "", 0, 0, 0, 0, 0,
                  "no longer hears only hosts of other networks"},
        EventCase{"Stranger", Stranger, true, "203.0.113.7", 4, 1, 4, 5, 0,
                  "hears a host of another network on 198.51.100.0/24: 203.0.113.7"},
        EventCase{"StrangerGone", Stranger, false, "203.0.113.7", 4, 0, 4, 4, 0, "no longer hears 203.0.113.7 of another network"},
        EventCase{"Unheard", Unheard, true, "", 4, 0, 0, 4, 0, "no host hears this one (4 send their census): one-way link?"},
        EventCase{"UnheardByTheOneSender", Unheard, true, "", 1, 0, 0, 1, 0,
                  "no host hears this one (1 sends its census): one-way link?"},
        EventCase{"HeardAgain", Unheard, false, "", 4, 0, 3, 4, 0, "heard again by 3 hosts"},
        EventCase{"HeardAgainByOne", Unheard, false, "", 1, 0, 1, 1, 0, "heard again by 1 host"},
        EventCase{"UnheardEndsWithNoSender", Unheard, false, "", 2, 0, 0, 0, 0,
                  "no longer hears a host that sends its census"},
        EventCase{"Lost", Lost, true, "198.51.100.9", 3, 0, 3, 3, 86400,
                  "lost 198.51.100.9 (heard within the last day, not now)"},
        EventCase{"LostWithinMinutes", Lost, true, "198.51.100.9", 3, 0, 3, 3, 600,
                  "lost 198.51.100.9 (heard within the last 10 min, not now)"},
        EventCase{"LostWithinHours", Lost, true, "198.51.100.9", 3, 0, 3, 3, 7200,
                  "lost 198.51.100.9 (heard within the last 2 h, not now)"},
        EventCase{"LostWithinSeconds", Lost, true, "198.51.100.9", 3, 0, 3, 3, 90,
                  "lost 198.51.100.9 (heard within the last 90 s, not now)"},
        EventCase{"LostWithinDays", Lost, true, "198.51.100.9", 3, 0, 3, 3, 172800,
                  "lost 198.51.100.9 (heard within the last 2 days, not now)"},
        EventCase{"LostMemoryUnknown", Lost, true, "198.51.100.9", 3, 0, 3, 3, 0,
                  "lost 198.51.100.9 (heard within the census memory, not now)"},
        EventCase{"Back", Lost, false, "198.51.100.9", 4, 0, 4, 4, 86400, "198.51.100.9 is back"}),
    [](const auto& test) { return std::string(test.param.what); });

// What came from the network (a census's address) or the system (a link's name) reaches no
// terminal, log or JSON raw.
TEST(WatchCensus, AddressesAndNamesAreEscapedInEveryFormat)
{
    // `what` and `line` stay empty because Change reads neither.
    const EventCase stranger{"", Stranger, true, "\x1b]0;x\x07", 1, 1, 1, 2, 0, ""};
    const cli::CensusChange change = Change(stranger, "LAN\x1b[2J");
    cli::Options nagios;
    nagios.format = Format::Nagios;
    cli::Options ndjson;
    ndjson.format = Format::Ndjson;
    const std::string text = cli::MakeReportFormat(cli::Options{})->WatchCensus(PlugReport(), change);
    EXPECT_EQ(text, "2026-12-15T18:30:05.123Z LAN\\x1b[2J: hears a host of another network on 198.51.100.0/24: "
                    "\\x1b]0;x\\x07\n");
    ExpectPrintable(text);
    ExpectPrintable(cli::MakeReportFormat(nagios)->WatchCensus(PlugReport(), change));
    const json o = OneLine(cli::MakeReportFormat(ndjson)->WatchCensus(PlugReport(), change));
    EXPECT_EQ(o.at("address"), "\\x1b]0;x\\x07");
    EXPECT_EQ(o.at("interface"), "LAN\\x1b[2J");
}
