// A check of several links: how their states combine into the whole check's, and how each format
// names the links (the plugin line's labels survive any interface name).
#include "CliReport.h"
#include "format/ReportFormat.h"
#include "format/ThresholdRange.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using cli::CheckReport;
using cli::CheckStatus;
using cli::LinkReport;

namespace {

// Builds one link's result. Every link gets the same index, so the tests tell links apart by name
// alone; no echo time means that no echo came.
LinkReport Link(std::string name, CheckStatus status, std::optional<double> echo = std::nullopt, std::string error = "")
{
    LinkReport link;
    link.name = std::move(name);
    link.index = 2;
    link.status = status;
    link.echoSeconds = echo;
    link.error = std::move(error);
    return link;
}

// The links have to be in place before SummariseLinks, which works out the whole check's status,
// echo time and error from them. A change made to a link afterwards does not reach those fields.
CheckReport Links(std::vector<LinkReport> links)
{
    CheckReport report;
    report.time = cli::WallClock::now();
    report.computerName = "host";
    report.links = std::move(links);
    cli::SummariseLinks(report);
    return report;
}

// States are plugin exit codes: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. The worse one is not
// simply the larger number: 3 with 1 gives 1.
struct StateCase {
    int a, b, worse;
};

class WorseState : public ::testing::TestWithParam<StateCase> {};

} // namespace

TEST_P(WorseState, CriticalOverWarningOverUnknownOverOk)
{
    // Both orders are tried, so the table needs each pair only once.
    EXPECT_EQ(cli::WorseState(GetParam().a, GetParam().b), GetParam().worse);
    EXPECT_EQ(cli::WorseState(GetParam().b, GetParam().a), GetParam().worse);
}

INSTANTIATE_TEST_SUITE_P(Table, WorseState,
                         ::testing::Values(StateCase{0, 3, 3}, StateCase{3, 1, 1}, StateCase{1, 2, 2}, StateCase{3, 2, 2},
                                           StateCase{0, 0, 0}, StateCase{0, 1, 1}));

TEST(LinkReport, TheWholeCheckTakesTheWorstStatusTheSlowestEchoAndEveryReason)
{
    // The unsent eth3 decides the status, and eth2's 0.004 s is the slowest of the two echoes.
    // Only eth3 has a reason, which gets its link's name in front; eth1 failed without one and
    // adds nothing to the error.
    const CheckReport r = Links({Link("eth0", CheckStatus::Plug, 0.002), Link("eth1", CheckStatus::NoEcho),
                                 Link("eth2", CheckStatus::Plug, 0.004), Link("eth3", CheckStatus::NotSent, {}, "down")});
    EXPECT_EQ(r.status, CheckStatus::NotSent);
    EXPECT_EQ(r.echoSeconds, 0.004);
    EXPECT_EQ(r.error, "eth3: down");
    EXPECT_EQ(Links({Link("eth0", CheckStatus::Plug, 0.002), Link("eth1", CheckStatus::NoEcho)}).status,
              CheckStatus::NoEcho);
}

TEST(LinkReport, TextGivesOneLinePerLink)
{
    const CheckReport r = Links({Link("eth0", CheckStatus::Plug, 0.001), Link("eth1", CheckStatus::NotSent, {}, "no carrier")});
    EXPECT_EQ(cli::MakeTextFormat()->Check(r), "eth0: Plug\neth1: Socket Error or UnPlug: no carrier\n");
    EXPECT_EQ(cli::MakeTextFormat()->CheckExitCode(r), 2);
}

TEST(LinkReport, ThePluginLineNamesTheWorstFirstAndQuotesEveryLabel)
{
    std::string why;
    const auto warning = cli::ParseThresholdRange("0.5", why);
    const auto format = cli::MakeNagiosFormat(warning, std::nullopt);
    // The 0.7 s echo is outside the warning range of 0.5, so that link is a WARNING although it is
    // plugged in, like eth2 without an echo. These two keep their given order, and eth0, given
    // first but OK, moves to the end.
    const CheckReport r = Links({Link("eth0", CheckStatus::Plug, 0.001), Link("my 'lan'=1", CheckStatus::Plug, 0.7),
                                 Link("eth2", CheckStatus::NoEcho)});
    EXPECT_EQ(format->CheckExitCode(r), 1);
    const std::string line = format->Check(r);
    EXPECT_EQ(line.rfind("PLUGCHECK WARNING - my 'lan'=1: Plug, echo after 700.0 ms (warning range 0.5 s); eth2: No echo "
                         "within the second; eth0: Plug, echo after 1.0 ms | ", 0), 0u) << line;
    // Inside a quoted label a single quote is doubled, so the name's own quotes and its "=" cannot
    // end the label early. After the value come the warning range, the critical range (empty, as
    // none was given), the minimum and the maximum.
    EXPECT_NE(line.find("'my ''lan''=1 echo'=0.7s;0.5;;0;1"), std::string::npos) << line;
    EXPECT_NE(line.find("'eth2 peers'=0"), std::string::npos) << line;
    EXPECT_EQ(line.find("'eth2 echo'"), std::string::npos) << "no echo, no echo time";

    // An unread link state is UNKNOWN; it loses to a WARNING but wins over OK.
    CheckReport unread = Links({Link("eth0", CheckStatus::Plug, 0.001), Link("eth1", CheckStatus::Plug, 0.001)});
    // Set after the summary was made, so the format has to take it from the link itself. Both
    // echoes are well within the warning range, which leaves this as the only reason for a state
    // other than OK.
    unread.links[1].linkState = cli::LinkState::Unread;
    EXPECT_EQ(format->CheckExitCode(unread), 3);
    EXPECT_EQ(format->Check(unread).rfind("PLUGCHECK UNKNOWN - ", 0), 0u);
}

TEST(LinkReport, JsonKeepsTheWholeChecksKeysAndAddsEachInterface)
{
    LinkReport eth1 = Link("eth1", CheckStatus::NotSent, {}, "no IPv4 address");
    eth1.network = "203.0.113.0/24";
    // eth1 has a network but no address, so its address must be null, not left out.
    const CheckReport r = Links({Link("eth0", CheckStatus::Plug, 0.001), eth1});
    const auto j = nlohmann::json::parse(cli::MakeJsonFormat()->Check(r));
    EXPECT_EQ(j.at("status"), "not_sent");
    EXPECT_EQ(j.at("exit_code"), 2);
    ASSERT_EQ(j.at("interfaces").size(), 2u);
    EXPECT_EQ(j.at("interfaces")[1].at("network"), "203.0.113.0/24");
    EXPECT_TRUE(j.at("interfaces")[1].at("address").is_null());
    EXPECT_EQ(j.at("interfaces")[1].at("error"), "no IPv4 address");
    EXPECT_TRUE(j.contains("heard"));

    // A default report has no links, and then the key is absent instead of holding an empty array.
    const CheckReport single;
    EXPECT_FALSE(nlohmann::json::parse(cli::MakeJsonFormat()->Check(single)).contains("interfaces"))
        << "a check along the route reports as before";
}
