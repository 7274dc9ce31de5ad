// What a check makes of its host's watch's answer, and how each format says the watch answered.
#include "channel/AskWatch.h"

#include "format/ReportFormat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cli;

namespace {

// Builds one link's result as a watch would report it. Only a Plug link gets an echo time, since
// the other statuses here stand for links on which no echo came back.
LinkReport Link(const char* name, CheckStatus status, const char* error = "")
{
    LinkReport l;
    l.name = name;
    l.status = status;
    l.error = error;
    if (status == CheckStatus::Plug)
        l.echoSeconds = 0.0004;
    return l;
}

// Builds a watch's answer, by default 12 s old with checks 30 s apart. No links stands for a watch
// that checks along the route: it then names eth0 as the route's link and leaves the report's list
// empty. With links given, the route's link stays blank, which is why the "@route" row with two
// links is refused.
WatchAnswer Answer(std::vector<LinkReport> links, double age = 12)
{
    WatchAnswer a;
    a.kind = WatchAnswer::Kind::Report;
    a.ageSeconds = age;
    a.intervalSeconds = 30;
    // The list is tested here, before it is moved into the report further down; after the move it
    // could no longer tell the two kinds of watch apart.
    a.routeLink = links.empty() ? "eth0" : "";
    a.report.status = CheckStatus::Plug;
    a.report.echoSeconds = 0.0004;
    a.report.time = WallClock::now();
    a.report.links = std::move(links);
    // Has to come after the links are in place, because it works on the report's own list.
    SummariseLinks(a.report);
    return a;
}

// The options of a check that names these interfaces; an empty list means that none was asked for,
// so the watch's whole answer is taken.
Options Asking(std::vector<std::string> interfaces, Format format = Format::Text)
{
    Options o;
    o.interfaces = std::move(interfaces);
    o.format = format;
    return o;
}

} // namespace

// Each row sets what the watch reported against what the check asked for. One asked name or
// pattern that matches no watched link refuses the whole answer: asking for eth0 and eth9 gives
// CouldNotStart and no links, although eth0 is good. The age limit is two intervals and is
// inclusive: with 30 s, an answer of 60 s is still used and one of 60.5 s is not.
TEST(FromWatchReport, TakesTheLinksAskedForAndJudgesTheAge)
{
    // One good and one bad link, so that the status shows which links were counted: both together
    // or eth1 alone give NotSent, eth0 alone gives Plug.
    const std::vector<LinkReport> two{Link("eth0", CheckStatus::Plug), Link("eth1", CheckStatus::NotSent, "no carrier")};
    const struct {
        const char* what;
        WatchAnswer answer;
        std::vector<std::string> asked;
        CheckStatus status;
        size_t links;
        const char* error; // a part of it
    } cases[] = {
        {"the route's link, not asked", Answer({}), {}, CheckStatus::Plug, 0, ""},
        {"the route's link by its name", Answer({}), {"eth0"}, CheckStatus::Plug, 0, ""},
        {"another name along the route", Answer({}), {"eth1"}, CheckStatus::CouldNotStart, 0, "eth1 is not watched"},
        {"all the watch's links", Answer(two), {}, CheckStatus::NotSent, 2, "eth1: no carrier"},
        {"the good one of them", Answer(two), {"eth0"}, CheckStatus::Plug, 1, ""},
        {"the bad one", Answer(two), {"eth1"}, CheckStatus::NotSent, 1, "no carrier"},
        {"one it does not check", Answer(two), {"eth0", "eth9"}, CheckStatus::CouldNotStart, 0,
         "eth9 is not watched (the watch checks eth0, eth1)"},
        {"@route along the route", Answer({}), {"@route"}, CheckStatus::Plug, 0, ""},
        {"a pattern that matches the route's link", Answer({}), {"eth*"}, CheckStatus::Plug, 0, ""},
        {"a pattern that does not", Answer({}), {"en*"}, CheckStatus::CouldNotStart, 0, "en* is not watched"},
        {"a pattern of both links", Answer(two), {"eth?"}, CheckStatus::NotSent, 2, "eth1: no carrier"},
        {"a pattern and a name of the same link, once", Answer(two), {"eth0", "eth[0]"}, CheckStatus::Plug, 1, ""},
        {"a pattern that matches none of them", Answer(two), {"en*"}, CheckStatus::CouldNotStart, 0,
         "en* is not watched"},
        {"@route where the watch names its links", Answer(two), {"@route"}, CheckStatus::CouldNotStart, 0,
         "@route is not watched"},
        {"two intervals old", Answer(two, 60), {"eth0"}, CheckStatus::Plug, 1, ""},
        {"older", Answer(two, 60.5), {"eth0"}, CheckStatus::CouldNotStart, 0, "is 60 s old, more than two"},
    };
    for (const auto& c : cases) {
        const CheckReport r = FromWatchReport(Asking(c.asked), c.answer);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.links.size(), c.links) << c.what;
        // Looks for a part of the text only, so a row needs to give just the words that tell its
        // reason from the others.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
        // Refused answers must carry fromWatch too. This is an ASSERT because the next line
        // dereferences it; a failure ends the test and leaves the later rows unchecked.
        ASSERT_TRUE(r.fromWatch) << c.what;
        EXPECT_EQ(r.fromWatch->ageSeconds, c.answer.ageSeconds);
        EXPECT_FALSE(r.portTaken) << c.what << ": the watch answered, so no 'port held' words";
    }
}

// Three answers go through the formats: a good one of 12 s, one of 100 s that is past the 60 s
// limit, and one with a good and a bad link.
TEST(FromWatchReport, EveryFormatSaysTheWatchAnsweredAndExitsAsACheck)
{
    const CheckReport plug = FromWatchReport(Asking({}), Answer({}));
    const CheckReport stale = FromWatchReport(Asking({}), Answer({}, 100));
    const CheckReport links = FromWatchReport(
        Asking({}), Answer({Link("eth0", CheckStatus::Plug), Link("eth1", CheckStatus::NotSent, "no carrier")}));
    const auto format = [](Format f) { return MakeReportFormat(Asking({}, f)); };

    EXPECT_EQ(format(Format::Text)->Check(plug), "Plug (from the watch, 12 s ago)\n");
    EXPECT_EQ(format(Format::Text)->Check(links),
              "eth0: Plug (from the watch, 12 s ago)\neth1: Socket Error or UnPlug: no carrier (from the watch, 12 s ago)\n");
    EXPECT_EQ(format(Format::Text)->Check(stale), ""); // the reason goes to stderr
    // A stale answer says nothing about the cable, so it exits with 3, in the text format as in
    // the Nagios one below.
    EXPECT_EQ(format(Format::Text)->CheckExitCode(stale), 3);

    const nlohmann::json json = nlohmann::json::parse(format(Format::Json)->Check(plug));
    EXPECT_EQ(json["answered_by"], "watch");
    EXPECT_EQ(json["age_seconds"], 12.0);
    EXPECT_EQ(json["watch_interval_seconds"], 30.0);
    EXPECT_EQ(json["status"], "plug");
    // NDJSON holds one JSON document a line, so the first line is cut out before parsing; the
    // whole text would not parse as one document.
    const std::string ndjson = format(Format::Ndjson)->Check(links);
    EXPECT_EQ(nlohmann::json::parse(ndjson.substr(0, ndjson.find('\n')))["answered_by"], "watch");

    const auto nagios = format(Format::Nagios);
    const std::string line = nagios->Check(plug);
    // rfind from position 0 that returns 0 means "starts with". The 0.4 ms is the 0.0004 s that
    // Answer() sets; what follows the bar is left unchecked.
    EXPECT_EQ(line.rfind("PLUGCHECK OK - Plug, echo after 0.4 ms (from the watch, 12 s ago) | ", 0), 0u) << line;
    // One bad link makes the whole check critical (2), even with eth0 good.
    EXPECT_EQ(nagios->CheckExitCode(links), 2);
    EXPECT_NE(nagios->Check(links).find("eth1: Socket Error or UnPlug: no carrier"), std::string::npos);
    const std::string unknown = nagios->Check(stale);
    EXPECT_EQ(unknown.rfind("PLUGCHECK UNKNOWN - the watch's last check is 100 s old", 0), 0u) << unknown;
    EXPECT_EQ(unknown.find("held by another program"), std::string::npos) << unknown;
    EXPECT_EQ(nagios->CheckExitCode(stale), 3);
}

TEST(WatchCensusAnswer, EachListenFormatListsWhomEachLinkHears)
{
    // An answer 3 s old from a watch with a 30 s interval, counting hosts heard within 90 s. The
    // second name holds an escape byte, which the text must print as \x1b and not send to the
    // terminal. Its literal is in two parts because "\x1b1" would be read as one longer hex
    // escape.
    const CensusReport census{{3, 30}, 90, {{"eth0", "198.51.100.0/24", "198.51.100.1", {"198.51.100.2", "198.51.100.3"}, 2, 2, 1, {"198.51.100.9"}},
                                            {"eth\x1b" "1", "", "", {}, 0, 0, 0, {}}}};
    const auto format = [](Format f) { return MakeReportFormat(Asking({}, f)); };
    EXPECT_EQ(format(Format::Text)->WatchCensusAnswer(census),
              "eth0 198.51.100.0/24: hears 198.51.100.2 198.51.100.3 within 90 s (from the watch, 3 s ago)\n"
              "eth\\x1b1: hears no other host within 90 s (from the watch, 3 s ago)\n");
    const nlohmann::json json = nlohmann::json::parse(format(Format::Json)->WatchCensusAnswer(census));
    EXPECT_EQ(json["answered_by"], "watch");
    EXPECT_EQ(json["links"][0]["peers"], nlohmann::json::array({"198.51.100.2", "198.51.100.3"}));
    EXPECT_EQ(json["links"][0]["lost_addresses"], nlohmann::json::array({"198.51.100.9"}));
    // A link whose network is not known gives null, not an empty string.
    EXPECT_EQ(json["links"][1]["network"], nullptr);
    const std::string ndjson = format(Format::Ndjson)->WatchCensusAnswer(census);
    std::vector<std::string> types;
    // Takes one line a round. The last line must end in a newline too: start then becomes the
    // text's size and the loop stops.
    for (size_t start = 0; start < ndjson.size(); start = ndjson.find('\n', start) + 1)
        types.push_back(nlohmann::json::parse(ndjson.substr(start, ndjson.find('\n', start) - start))["type"]);
    EXPECT_EQ(types, (std::vector<std::string>{"link_census", "link_census", "summary"}));
}
