// The formats: what each kind of report becomes in text, JSON and NDJSON (and nothing, quietly).
#include "format/ReportFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

using cli::CheckReport;
using cli::CheckStatus;
using cli::Format;
using cli::HeardDatagram;
using cli::ListenReport;
using nlohmann::json;

namespace {

const cli::WallClock::time_point kAt{std::chrono::milliseconds(1797359405123)}; // 2026-12-15T18:30:05.123Z

HeardDatagram Datagram(std::string address, uint16_t port, std::string bytes, bool echo)
{
    return {kAt, std::move(address), port, std::move(bytes), echo};
}

CheckReport PlugReport()
{
    CheckReport r;
    r.status = CheckStatus::Plug;
    r.time = kAt;
    r.computerName = "ALPHA";
    r.elapsedMs = 1002.123456;
    r.echoSeconds = 0.000412;
    r.peers = 1;
    r.linkState = cli::LinkState::Read;
    r.heard.Add(Datagram("198.51.100.1", 4000, "ALPHA", true));
    r.heard.Add(Datagram("198.51.100.2", 51000, std::string("\x1b" "a\0\xff", 4), false));
    return r;
}

cli::Options Opts(Format format)
{
    cli::Options options;
    options.format = format;
    return options;
}

std::string CheckIn(Format format, const CheckReport& r)
{
    return cli::MakeReportFormat(Opts(format))->Check(r);
}

// Every character of `text` is printable ASCII, but for the line ends.
void ExpectPrintable(const std::string& text)
{
    for (char ch : text)
        EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << static_cast<int>(static_cast<unsigned char>(ch));
}

// One object on one line.
json OneLine(const std::string& text)
{
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    ExpectPrintable(text);
    return json::parse(text);
}

struct TextCase {
    CheckStatus status;
    const char* error;
    const char* line;
};

class TextCheck : public ::testing::TestWithParam<TextCase> {};

} // namespace

TEST_P(TextCheck, IsTheVerdictWithTheReasonOnlyWhenTheProbeFailed)
{
    CheckReport r = PlugReport();
    r.status = GetParam().status;
    r.error = GetParam().error;
    EXPECT_EQ(CheckIn(Format::Text, r), GetParam().line);
}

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
    const json j = OneLine(CheckIn(Format::Json, PlugReport()));
    EXPECT_EQ(j, json::parse(R"({"verdict":"Plug","status":"plug","time":"2026-12-15T18:30:05.123Z",
        "computer_name":"ALPHA","elapsed_ms":1002.123,"exit_code":0,"error":null,"heard_total":2,
        "echo_ms":0.412,"peers":1,"link_state":"read","heard":[
          {"time":"2026-12-15T18:30:05.123Z","address":"198.51.100.1","port":4000,"size":5,"echo":true,
           "text":"ALPHA","data_hex":"414c504841"},
          {"time":"2026-12-15T18:30:05.123Z","address":"198.51.100.2","port":51000,"size":4,"echo":false,
           "text":"\\x1ba\\x00\\xff","data_hex":"1b6100ff"}]})"));
    EXPECT_EQ(CheckIn(Format::Json, PlugReport()).rfind(R"({"verdict":"Plug",)", 0), 0u) << "the verdict first";
}

TEST(JsonFormat, EachStatusHasItsWordAndExitCodeAndNullsWhereNothingWasKnown)
{
    struct Case {
        CheckStatus status;
        const char* word;
        int code;
    };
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
    CheckReport none; // could not start: no check ran
    none.error = "Could not bind socket. Address and port are already in use.";
    const json j = OneLine(CheckIn(Format::Json, none));
    EXPECT_EQ(j.at("verdict"), "Could not start");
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
    r.dropped = 3;
    r.interrupted = true;
    r.heard.Add(Datagram("198.51.100.2", 4000, "BRAVO", false));
    const auto format = cli::MakeReportFormat(Opts(Format::Json));
    EXPECT_EQ(format->Heard(r.heard.Kept()[0]), "") << "kept for the end, not streamed";
    EXPECT_EQ(OneLine(format->ListenEnd(r)), json::parse(R"({"listen_seconds":2.5,"exit_code":0,"error":null,
        "heard_total":1,"dropped":3,"interrupted":true,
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
    EXPECT_NE(line.find("\"text\":\"\xd1\x81\xd0\xb5\xd1\x82\xd1\x8c\\\\xe2\\\\x80\\\\xae\""), std::string::npos) << line;
    ListenReport r;
    r.seconds = 8;
    r.exitCode = 3;
    r.error = "Could not bind socket.";
    r.heard.Add(Datagram("198.51.100.2", 4000, "BRAVO", false));
    EXPECT_EQ(OneLine(format->ListenEnd(r)), json::parse(R"({"type":"summary","listen_seconds":8,"heard_total":1,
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
    ASSERT_EQ(heard.Kept().size(), cli::kHeardKept);
    EXPECT_EQ(heard.Kept().front().bytes, "0");
    EXPECT_EQ(heard.Kept().back().bytes, "63");
    CheckReport r = PlugReport();
    r.heard = heard;
    const json j = OneLine(CheckIn(Format::Json, r));
    EXPECT_EQ(j.at("heard_total"), 1000);
    EXPECT_EQ(j.at("heard").size(), 64u);
}

namespace {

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
    const cli::CensusChange one = Hearing("", "", 1, true, 6);
    cli::Options nagios;
    nagios.format = Format::Nagios;
    cli::Options ndjson;
    ndjson.format = Format::Ndjson;
    cli::Options text;
    const CheckReport plug = PlugReport();

    EXPECT_EQ(cli::MakeReportFormat(text)->WatchCensus(plug, stopped),
              "2026-12-15T18:30:05.123Z eth0: hears no other host within 90 s\n");
    EXPECT_EQ(cli::MakeReportFormat(text)->WatchCensus(plug, again), "2026-12-15T18:30:05.123Z eth0: hears 2 other hosts again\n");
    EXPECT_EQ(cli::MakeReportFormat(text)->WatchCensus(plug, one),
              "2026-12-15T18:30:05.123Z the route's link: hears 1 other host again\n");
    EXPECT_EQ(cli::MakeReportFormat(nagios)->WatchCensus(plug, stopped),
              "PLUGCHECK OK - eth0: hears no other host within 90 s\n");
    CheckReport notSent = plug;
    notSent.status = CheckStatus::NotSent;
    EXPECT_EQ(cli::MakeReportFormat(nagios)->WatchCensus(notSent, stopped),
              "PLUGCHECK CRITICAL - eth0: hears no other host within 90 s\n");
    const json line = json::parse(cli::MakeReportFormat(ndjson)->WatchCensus(plug, stopped));
    EXPECT_EQ(line, json::parse(R"({"type":"census","time":"2026-12-15T18:30:05.123Z","interface":"eth0",
        "network":"198.51.100.0/24","peers":0,"hearing":false,"census_window_s":90})"));
    cli::Options json; // not a watch's format
    json.format = Format::Json;
    EXPECT_EQ(cli::MakeReportFormat(json)->WatchCensus(plug, stopped), "");
}

} // namespace
