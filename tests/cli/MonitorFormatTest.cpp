// What monitoring systems read: the plugin line with its thresholds and performance data, and a
// watch's Prometheus text.
#include "format/PerfData.h"
#include "format/PrometheusText.h"
#include "format/ReportFormat.h"
#include "format/ThresholdRange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#ifdef PLUGCHECK_PROMTOOL
#include <cstdio>
#include <unistd.h>
#endif

using cli::CheckReport;
using cli::CheckStatus;

namespace {

// One row of the table: a range as the user writes it, a value, and whether that value raises the
// alert.
struct RangeCase {
    const char* text;
    double value;
    bool alerts;
};

// Has no state of its own; it carries the parameter. The instantiated suite is called
// Table/Threshold, so the plain tests named Threshold further down do not mix with it.
class Threshold : public ::testing::TestWithParam<RangeCase> {};

} // namespace

TEST_P(Threshold, AlertsAsTheMonitoringPluginGuidelinesSay)
{
    std::string why;
    const auto range = cli::ParseThresholdRange(GetParam().text, why);
    // ASSERT, because the next line reads through the result, which is empty when the text is not
    // a range.
    ASSERT_TRUE(range) << why;
    EXPECT_EQ(range->Alerts(GetParam().value), GetParam().alerts) << GetParam().text << " at " << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Table, Threshold,
                         ::testing::Values(RangeCase{"0.5", 0.4, false}, RangeCase{"0.5", 0.5, false},
                                           RangeCase{"0.5", 0.51, true}, RangeCase{"0.5", -0.1, true},
                                           RangeCase{"0.1:", 0.05, true}, RangeCase{"0.1:", 7, false},
                                           RangeCase{"~:0.5", -100, false}, RangeCase{"~:0.5", 0.6, true},
                                           RangeCase{"0.1:0.5", 0.3, false}, RangeCase{"0.1:0.5", 0.6, true},
                                           RangeCase{"@0.1:0.5", 0.3, true}, RangeCase{"@0.1:0.5", 0.5, true},
                                           RangeCase{"@0.1:0.5", 0.6, false}));

TEST(Threshold, BadRangesSayWhy)
{
    // Among these are a unit (0.5s), an exponent (1e3), a start above its end (2:1) and "nan",
    // which a plain number parser might let through. Each must leave a reason to show the user.
    for (const char* bad : {"", "@", "x", "1:x", "0.5s", "1e3", "2:1", "--1", "nan"}) {
        std::string why;
        EXPECT_FALSE(cli::ParseThresholdRange(bad, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(PerfData, FollowsTheGuidelinesFormLeavingTrailingEmptyFieldsOut)
{
    // The fields after the value are warning, critical, minimum and maximum. An empty one keeps
    // its semicolon as long as something follows it: the echo has no thresholds but both limits,
    // hence ";;;0;1", and "heard" has no maximum, hence ";;;0".
    EXPECT_EQ(cli::PerfData({{"echo", 0.000412, "s", "", "", 0.0, 1.0}, {"heard", 2, "", "", "", 0.0, std::nullopt}}),
              "'echo'=0.000412s;;;0;1 'heard'=2;;;0");
    // Thresholds go out as the user wrote them, here "~:1", and not rebuilt from parsed numbers.
    EXPECT_EQ(cli::PerfData({{"echo", 0.612, "s", "0.5", "~:1", 0.0, 1.0}}), "'echo'=0.612s;0.5;~:1;0;1");
    // A quote inside a label is doubled, as the guidelines ask. With no field left after the
    // value, no semicolon is written either.
    EXPECT_EQ(cli::PerfData({{"it's", 3, "", "", "", std::nullopt, std::nullopt}}), "'it''s'=3");
    // A link's name as the rest of the line shows it: as written, a control escaped, not raw.
    EXPECT_EQ(cli::PerfData({{"\xd1\x81\xd0\xb5\xd1\x82\xd1\x8c\n1 peers", 1, "", "", "", std::nullopt, std::nullopt}}),
              "'\xd1\x81\xd0\xb5\xd1\x82\xd1\x8c\\x0a1 peers'=1");
    // Default stream formatting would give 1e-05, which the grammar of a datum below does not
    // accept.
    EXPECT_EQ(cli::PerfNumber(0.00001), "0.00001") << "never an exponent";
    EXPECT_EQ(cli::PerfNumber(1), "1");
}

namespace {

// The guidelines' grammar: 'label'=value[UOM];[warn];[crit];[min];[max], separated by spaces.
const std::regex kPerfDatum(R"('([^']|'')+'=-?[0-9.]+(s|ms|us|%|B|KB|MB|TB|c)?(;[-0-9.:~@]*){0,4})");

// A plugin line taken apart, so that a test can compare the state, the text and each datum
// separately.
struct PluginLine {
    std::string state;
    std::string text;
    std::map<std::string, std::string> perf; // label -> the datum after '='
};

PluginLine Parse(const std::string& line)
{
    // The text may hold neither a pipe nor a line break, so a stray one fails the match instead of
    // slipping into the performance data. That part is optional, and exactly one line end must
    // close the line.
    static const std::regex kLine(R"(PLUGCHECK (OK|WARNING|CRITICAL|UNKNOWN) - ([^|\n]+?)(?: \| ([^\n]+))?\n)");
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kLine)) << line;
    PluginLine parsed{m[1], m[2], {}};
    std::istringstream data(m[3].str());
    // Splits at blanks, which suits the labels used here; a label that holds a blank would come
    // apart.
    for (std::string datum; data >> datum;) {
        EXPECT_TRUE(std::regex_match(datum, kPerfDatum)) << datum;
        const size_t equals = datum.find('=');
        // In 'echo'=0.2s the equals sign is at index 6, so the label is the 4 characters from
        // index 1, without its quotes, and the datum starts at index 7.
        parsed.perf[datum.substr(1, equals - 2)] = datum.substr(equals + 1);
    }
    return parsed;
}

// A finished check with two datagrams heard. An error text is set for the two statuses that come
// with one.
CheckReport Report(CheckStatus status, std::optional<double> echo)
{
    CheckReport r;
    r.status = status;
    r.echoSeconds = echo;
    r.peers = 1;
    // This peer's text holds a terminal escape, a pipe, a quote and an equals sign, all of which
    // could break the line apart if it were ever copied there.
    r.heard.Add({std::chrono::system_clock::now(), "198.51.100.2", 4000, "\x1b]0;evil|'=1\x07", true});
    r.heard.Add({std::chrono::system_clock::now(), "198.51.100.1", 4000, "alpha", true});
    if (status == CheckStatus::NotSent)
        r.error = "Network is unreachable";
    if (status == CheckStatus::CouldNotStart)
        r.error = "Could not bind socket. Address and port are already in use.";
    return r;
}

// One row of the plugin line table: what the check found and the thresholds, then the state, exit
// code, text and echo datum expected. An empty threshold means that none was set.
struct LineCase {
    const char* what;
    CheckStatus status;
    std::optional<double> echo;
    const char* warning;
    const char* critical;
    const char* state;
    int code;
    const char* text;
    const char* echoDatum; // "" when there is none
    // Comes last and has a default, so that rows about anything else can leave it out.
    cli::LinkState linkState = cli::LinkState::Read;
};

// googletest finds this by its name and prints the row's title with a failure; without it the
// struct would appear as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.what;
}

class NagiosLine : public ::testing::TestWithParam<LineCase> {};

} // namespace

TEST_P(NagiosLine, GivesTheStateTheExitCodeAndPerformanceData)
{
    const LineCase& c = GetParam();
    cli::Options options;
    options.format = cli::Format::Nagios;
    std::string why;
    // An empty threshold must stay unset and not be parsed, since the empty text is itself a bad
    // range.
    if (*c.warning)
        options.warning = cli::ParseThresholdRange(c.warning, why);
    if (*c.critical)
        options.critical = cli::ParseThresholdRange(c.critical, why);
    const auto format = cli::MakeReportFormat(options);
    CheckReport r = Report(c.status, c.echo);
    r.linkState = c.linkState;
    const std::string line = format->Check(r);
    const PluginLine p = Parse(line);
    EXPECT_EQ(p.state, c.state);
    // Checked apart from the state word, because the monitoring system goes by the exit code, from
    // 0 for OK to 3 for UNKNOWN.
    EXPECT_EQ(format->CheckExitCode(r), c.code);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(line.find("evil"), std::string::npos) << "a peer's bytes never reach the line";
    // A check that could not start measured nothing, so it has no performance data and the lookups
    // below would throw.
    if (c.status == CheckStatus::CouldNotStart) {
        EXPECT_TRUE(p.perf.empty());
        return;
    }
    // A missing echo reads as the empty text, which is how the table marks a row without one.
    EXPECT_EQ(p.perf.count("echo") ? p.perf.at("echo") : "", c.echoDatum);
    // Report adds two datagrams, and 0 is the minimum, with no thresholds and no maximum.
    EXPECT_EQ(p.perf.at("heard"), "2;;;0");
    EXPECT_EQ(p.perf.at("peers"), "1;;;0");
    EXPECT_EQ(format->WatchChange(r), line) << "a watch writes the same line";
}

// Thresholds are in seconds while the text shows milliseconds: 0.6 is past 0.5 but within 1 and
// warns, and 0.95 is past both 0.5 and 0.9, where the critical range wins. An unread link state
// turns an OK into UNKNOWN but does not hide a WARNING, and a link state that is not needed
// changes nothing. The function at the end names each test after its row, so "what" must consist
// of characters allowed in a test name.
INSTANTIATE_TEST_SUITE_P(
    Table, NagiosLine,
    ::testing::Values(
        LineCase{"Plug", CheckStatus::Plug, 0.000412, "", "", "OK", 0, "Plug, echo after 0.4 ms", "0.000412s;;;0;1"},
        LineCase{"PlugWithinThresholds", CheckStatus::Plug, 0.2, "0.5", "1", "OK", 0, "Plug, echo after 200.0 ms",
                 "0.2s;0.5;1;0;1"},
        LineCase{"SlowPlugWarns", CheckStatus::Plug, 0.6, "0.5", "1", "WARNING", 1,
                 "Plug, echo after 600.0 ms (warning range 0.5 s)", "0.6s;0.5;1;0;1"},
        LineCase{"SlowerPlugIsCritical", CheckStatus::Plug, 0.95, "0.5", "~:0.9", "CRITICAL", 2,
                 "Plug, echo after 950.0 ms (critical range ~:0.9 s)", "0.95s;0.5;~:0.9;0;1"},
        LineCase{"InsideAnAtRange", CheckStatus::Plug, 0.3, "@0.1:0.5", "", "WARNING", 1,
                 "Plug, echo after 300.0 ms (warning range @0.1:0.5 s)", "0.3s;@0.1:0.5;;0;1"},
        LineCase{"PlugWithTheLinkStateUnread", CheckStatus::Plug, 0.0018, "", "", "UNKNOWN", 3,
                 "Plug, echo after 1.8 ms; the link state could not be read, so a pulled cable would go unseen",
                 "0.0018s;;;0;1", cli::LinkState::Unread},
        LineCase{"SlowPlugWithTheLinkStateUnreadWarns", CheckStatus::Plug, 0.6, "0.5", "", "WARNING", 1,
                 "Plug, echo after 600.0 ms (warning range 0.5 s); the link state could not be read, so a pulled "
                 "cable would go unseen",
                 "0.6s;0.5;;0;1", cli::LinkState::Unread},
        LineCase{"PlugWhereNoLinkStateIsNeeded", CheckStatus::Plug, 0.000412, "", "", "OK", 0,
                 "Plug, echo after 0.4 ms", "0.000412s;;;0;1", cli::LinkState::NotNeeded},
        LineCase{"NoEcho", CheckStatus::NoEcho, std::nullopt, "0.5", "", "WARNING", 1, "No echo within the second", ""},
        LineCase{"NoEchoWithTheLinkStateUnread", CheckStatus::NoEcho, std::nullopt, "", "", "WARNING", 1,
                 "No echo within the second; the link state could not be read, so a pulled cable would go unseen", "",
                 cli::LinkState::Unread},
        LineCase{"NotSent", CheckStatus::NotSent, std::nullopt, "", "", "CRITICAL", 2,
                 "Socket Error or UnPlug: Network is unreachable", ""},
        LineCase{"CouldNotStart", CheckStatus::CouldNotStart, std::nullopt, "", "", "UNKNOWN", 3,
                 "Could not bind socket. Address and port are already in use.", ""}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(NagiosLine, APortHeldByAnotherProgramSaysSoAndAReasonCannotOpenThePerformanceData)
{
    cli::Options options;
    options.format = cli::Format::Nagios;
    const auto format = cli::MakeReportFormat(options);
    CheckReport taken = Report(CheckStatus::CouldNotStart, std::nullopt);
    // A flag decides the wording here, not the error text, which Report fills in the same way for
    // both kinds of failed start.
    taken.portTaken = true;
    EXPECT_NE(Parse(format->Check(taken)).text.find("Port 4000 is held by another program"), std::string::npos);
    CheckReport piped = Report(CheckStatus::NotSent, std::nullopt);
    piped.error = "odd | reason";
    // The first pipe in a plugin line starts the performance data, so one inside a reason is
    // replaced by a slash.
    EXPECT_EQ(Parse(format->Check(piped)).text, "Socket Error or UnPlug: odd / reason");
}

namespace {

// Two links: eth0 not sent, with its census split and a lost host and a stranger; eth1 a Plug
// that lost its address (no link_info) and hears nobody.
cli::WatchMetrics TwoLinks()
{
    cli::WatchMetrics m;
    cli::LinkMetrics eth0;
    eth0.interface = "eth0";
    eth0.network = "198.51.100.0/24";
    eth0.address = "198.51.100.1";
    eth0.lastStatus = CheckStatus::NotSent;
    // The first count belongs to plug and the last to not sent, as the samples 5 and 2 below show.
    // No echo time is set for this link, which makes its echo sample NaN.
    eth0.checks = {5, 1, 2};
    eth0.peers = 3;
    // The two parts, 2 and 1, add up to the 3 peers above.
    eth0.peersOwnNetwork = 2;
    eth0.peersOtherNetworks = 1;
    eth0.heardBy = 2;
    eth0.censusSenders = 3;
    eth0.censusOverflow = true;
    // The total and the list are separate fields; a later test sets them apart to see which of
    // them is counted.
    eth0.lostTotal = 1;
    eth0.lost = {"198.51.100.9"};
    eth0.strangers = {"203.0.113.7"};
    eth0.linkStateKnown = false;
    cli::LinkMetrics eth1;
    eth1.interface = "eth1";
    eth1.network = "203.0.113.0/24";
    // What is not set for this link keeps its default, so its samples also show the defaults: no
    // peers, no lost hosts and a known link state.
    eth1.lastStatus = CheckStatus::Plug;
    eth1.echoSeconds = 0.000412;
    eth1.checks = {7, 0, 0};
    eth1.censusFull = true;
    eth1.censusSent = false;
    m.links = {eth0, eth1};
    m.checksSkipped = 4;
    m.datagramsHeard = 17;
    m.peersNotKept = 6;
    m.censusDatagrams = 9;
    m.censusMalformed = 2;
    m.intervalSeconds = 2.5;
    m.staleAfterSeconds = 120;
    // Milliseconds that do not end in a full second, so that the sample has to keep its fraction,
    // .123.
    m.lastCheck = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797359405123));
    return m;
}

// The samples of an exposition, by series (name and labels): each once, each family described by
// one HELP and one TYPE line before its first sample.
std::map<std::string, std::string> Samples(const std::string& text, std::map<std::string, int>* families = nullptr)
{
    std::map<std::string, std::string> samples;
    std::map<std::string, int> described;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
            // Both prefixes are 7 characters long, so the name starts at index 7 and ends before
            // the next blank: in "# TYPE plugcheck_peers gauge" it is the 15 characters up to
            // index 22.
            ++described[line.substr(7, line.find(' ', 7) - 7)];
            continue;
        }
        // Cuts at the last blank, because a label value such as LAN "office" may hold blanks
        // itself, while the number after it does not.
        const size_t space = line.rfind(' ');
        // emplace refuses a key that is already there, which is how a series written twice is
        // noticed.
        EXPECT_TRUE(samples.emplace(line.substr(0, space), line.substr(space + 1)).second) << "twice: " << line;
        const std::string family = line.substr(0, line.find_first_of("{ "));
        // Counts the lines seen so far, so a description that comes after its first sample fails.
        // A family not described at all is entered here with 0 and fails as well.
        EXPECT_EQ(described[family], 2) << "HELP and TYPE before " << line;
    }
    for (const auto& [family, lines] : described)
        EXPECT_EQ(lines, 2) << family;
    if (families)
        *families = described;
    return samples;
}

size_t SamplesOf(const std::map<std::string, std::string>& samples, const std::string& prefix)
{
    // Counts the keys that begin with the prefix; rfind from position 0 matches nowhere else in
    // the key.
    size_t count = 0;
    for (const auto& sample : samples)
        count += sample.first.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

} // namespace

TEST(PrometheusText, EveryFamilyHasHelpAndTypeAndEachLinksSamplesCarryItsLabels)
{
    const std::map<std::string, std::string> samples = Samples(cli::PrometheusText(TwoLinks()));
    // Left without its closing brace, so that each line below can either close it or add a further
    // label first.
    const std::string l0 = "{interface=\"eth0\",network=\"198.51.100.0/24\"";
    const std::string l1 = "{interface=\"eth1\",network=\"203.0.113.0/24\"";
    EXPECT_EQ(samples.at("plugcheck_link_up" + l0 + "}"), "0");
    EXPECT_EQ(samples.at("plugcheck_link_up" + l1 + "}"), "1");
    // Each status has a series of its own, 1 for the current one and 0 for the others, so a change
    // of status moves values and does not make series come and go.
    EXPECT_EQ(samples.at("plugcheck_status" + l0 + ",status=\"not_sent\"}"), "1");
    EXPECT_EQ(samples.at("plugcheck_status" + l0 + ",status=\"plug\"}"), "0");
    EXPECT_EQ(samples.at("plugcheck_status" + l1 + ",status=\"plug\"}"), "1");
    EXPECT_EQ(samples.at("plugcheck_checks_total" + l0 + ",status=\"plug\"}"), "5");
    EXPECT_EQ(samples.at("plugcheck_checks_total" + l0 + ",status=\"not_sent\"}"), "2");
    EXPECT_EQ(samples.at("plugcheck_checks_total" + l1 + ",status=\"plug\"}"), "7");
    // Without an echo the series stays and says NaN, instead of vanishing or showing a 0 that
    // would read as a very fast echo.
    EXPECT_EQ(samples.at("plugcheck_echo_seconds" + l0 + "}"), "NaN");
    EXPECT_EQ(samples.at("plugcheck_echo_seconds" + l1 + "}"), "0.000412");
    EXPECT_EQ(samples.at("plugcheck_peers" + l0 + "}"), "3");
    EXPECT_EQ(samples.at("plugcheck_peers" + l1 + "}"), "0");
    EXPECT_EQ(samples.at("plugcheck_census_full" + l0 + "}"), "0");
    EXPECT_EQ(samples.at("plugcheck_census_full" + l1 + "}"), "1");
    EXPECT_EQ(samples.at("plugcheck_link_state_known" + l0 + "}"), "0");
    EXPECT_EQ(samples.at("plugcheck_link_state_known" + l1 + "}"), "1");
    EXPECT_EQ(samples.at("plugcheck_peers_own_network" + l0 + "}"), "2");
    EXPECT_EQ(samples.at("plugcheck_peers_other_networks" + l0 + "}"), "1");
    EXPECT_EQ(samples.at("plugcheck_peers_own_network" + l1 + "}"), "0");
    EXPECT_EQ(samples.at("plugcheck_heard_by" + l0 + "}"), "2");
    EXPECT_EQ(samples.at("plugcheck_census_senders" + l0 + "}"), "3");
    EXPECT_EQ(samples.at("plugcheck_census_overflow" + l0 + "}"), "1");
    EXPECT_EQ(samples.at("plugcheck_census_overflow" + l1 + "}"), "0");
    EXPECT_EQ(samples.at("plugcheck_census_sent" + l0 + "}"), "1");
    EXPECT_EQ(samples.at("plugcheck_census_sent" + l1 + "}"), "0");
    EXPECT_EQ(samples.at("plugcheck_lost_peers" + l0 + "}"), "1");
    EXPECT_EQ(samples.at("plugcheck_lost_peers" + l1 + "}"), "0");
    EXPECT_EQ(samples.at("plugcheck_lost_peer" + l0 + ",address=\"198.51.100.9\"}"), "1");
    EXPECT_EQ(samples.at("plugcheck_stranger" + l0 + ",address=\"203.0.113.7\"}"), "1");
    EXPECT_EQ(samples.at("plugcheck_link_info" + l0 + ",address=\"198.51.100.1\"}"), "1");
    EXPECT_EQ(SamplesOf(samples, "plugcheck_link_info" + l1), 0u) << "a link without an address has no info";
    EXPECT_EQ(samples.at("plugcheck_checks_skipped_total"), "4");
    EXPECT_EQ(samples.at("plugcheck_datagrams_heard_total"), "17");
    EXPECT_EQ(samples.at("plugcheck_peers_not_kept_total"), "6");
    EXPECT_EQ(samples.at("plugcheck_census_datagrams_total"), "9");
    EXPECT_EQ(samples.at("plugcheck_census_malformed_total"), "2");
    EXPECT_EQ(samples.at("plugcheck_watch_interval_seconds"), "2.5");
    EXPECT_EQ(samples.at("plugcheck_stale_after_seconds"), "120");
    // Compared as a number, because a value this long could be written with more or fewer digits
    // and still mean the same time.
    EXPECT_DOUBLE_EQ(std::stod(samples.at("plugcheck_last_check_timestamp_seconds")), 1797359405.123);
    // Each link's (its statuses three times over), eth0's three listed hosts, then the host's.
    EXPECT_EQ(samples.size(), 2u * (1 + 3 + 3 + 1 + 1 + 1 + 1 + 7) + 3 + 8);
}

// A family with no sample (no lost host, no link) still says what it is, so that a rule that
// reads it finds its type; node_exporter and promtool take a family of no samples.
TEST(PrometheusText, EveryFamilyIsDescribedWhenNothingIsListedOrNoLinkIsWatched)
{
    // Keeps both links but takes away their hosts and addresses, so the three families that depend
    // on those are left without samples.
    cli::WatchMetrics none = TwoLinks();
    for (cli::LinkMetrics& link : none.links) {
        link.lost.clear();
        link.strangers.clear();
        link.address.clear();
    }
    std::map<std::string, int> listed, empty, all;
    Samples(cli::PrometheusText(none), &listed);
    Samples(cli::PrometheusText(cli::WatchMetrics{}), &empty);
    Samples(cli::PrometheusText(TwoLinks()), &all);
    // The maps hold each family with its number of HELP and TYPE lines, so equality means the same
    // families are described with lists, without them and with no link at all.
    EXPECT_EQ(listed, all);
    EXPECT_EQ(empty, all);
    for (const char* family : {"plugcheck_lost_peer", "plugcheck_stranger", "plugcheck_link_info"})
        EXPECT_EQ(all.count(family), 1u) << family;
}

// A series per listed host, at most kListedPerLink a link whatever the census hands over, each
// once; the count stays whole.
TEST(PrometheusText, ListsAtMostSixtyFourHostsALinkAndCountsThemAll)
{
    cli::WatchMetrics m = TwoLinks();
    cli::LinkMetrics& eth0 = m.links[0];
    eth0.lost.clear();
    eth0.strangers.clear();
    // 200 hosts in each list, well past the limit of 64 series for a link.
    for (int i = 1; i <= 200; ++i) {
        eth0.lost.push_back("198.51.100." + std::to_string(i));
        eth0.strangers.push_back("203.0.113." + std::to_string(i));
    }
    // The list now starts .1, .1, .2. Were the repeat to use up a place, the 64 series would end
    // at .63, and the check for .64 below would fail.
    eth0.strangers.insert(eth0.strangers.begin() + 1, "203.0.113.1"); // twice: one series
    // More than the 200 listed, so the count must come from this total and not from the length of
    // the list.
    eth0.lostTotal = 300;
    m.links[1].lost = {"203.0.113.9"};
    const std::map<std::string, std::string> samples = Samples(cli::PrometheusText(m));
    const std::string l0 = "{interface=\"eth0\",network=\"198.51.100.0/24\"";
    EXPECT_EQ(SamplesOf(samples, "plugcheck_lost_peer" + l0), cli::kListedPerLink);
    EXPECT_EQ(SamplesOf(samples, "plugcheck_stranger" + l0), cli::kListedPerLink);
    EXPECT_EQ(samples.count("plugcheck_lost_peer" + l0 + ",address=\"198.51.100.64\"}"), 1u) << "the first, in order";
    // The series beyond the limit is missing altogether, not written with a 0.
    EXPECT_EQ(samples.count("plugcheck_lost_peer" + l0 + ",address=\"198.51.100.65\"}"), 0u);
    EXPECT_EQ(samples.count("plugcheck_stranger" + l0 + ",address=\"203.0.113.64\"}"), 1u)
        << "the address listed twice takes one place";
    EXPECT_EQ(samples.at("plugcheck_lost_peers" + l0 + "}"), "300");
    // The limit is held for each link separately: eth0's full list takes no place from eth1.
    EXPECT_EQ(samples.at("plugcheck_lost_peer{interface=\"eth1\",network=\"203.0.113.0/24\",address=\"203.0.113.9\"}"), "1")
        << "the other link's own list";
}

// The address label goes through the same escaping as the others: a census's addresses come from
// peers, and a friendly name from the system.
TEST(PrometheusText, ThePerAddressFamiliesEscapeEveryLabel)
{
    cli::WatchMetrics m;
    cli::LinkMetrics link;
    link.interface = "LAN \"office\"";
    link.network = "198.51.100.0/24";
    link.address = "198.51.100.1";
    // Passes through two steps: PrintableText doubles the backslash and writes the line break as
    // \x0a, then the label escaping doubles each backslash again and puts one before the quote.
    // The result has four backslashes after the a.
    link.lost = {"a\\b\"c\nd"};
    link.strangers = {"bad \xE9"};
    m.links = {link};
    const std::map<std::string, std::string> samples = Samples(cli::PrometheusText(m));
    // The quotes of the interface name each get a backslash, or the first of them would end the
    // label value early.
    const std::string labels = "{interface=\"LAN \\\"office\\\"\",network=\"198.51.100.0/24\"";
    // Shown as everything from the network is (PrintableText), then escaped as a label value.
    EXPECT_EQ(samples.at("plugcheck_lost_peer" + labels + ",address=\"a\\\\\\\\b\\\"c\\\\x0ad\"}"), "1");
    EXPECT_EQ(samples.at("plugcheck_stranger" + labels + ",address=\"bad \\\\xe9\"}"), "1");
    EXPECT_EQ(samples.at("plugcheck_link_info" + labels + ",address=\"198.51.100.1\"}"), "1");
}

#ifdef PLUGCHECK_PROMTOOL
// What node_exporter reads is what Prometheus's own linter takes without a word: every family,
// with escaped labels, with listed hosts and with none.
TEST(PrometheusText, PromtoolChecksTheExpositionWithoutAWord)
{
    cli::WatchMetrics escaped = TwoLinks();
    escaped.links[1].interface = "LAN \"office\" C:\\net\n\xE9";
    escaped.links[1].address = "203.0.113.1";
    escaped.links[1].lost = {"203.0.113.9", "203.0.113.10"};
    // Three texts: the usual one, one with awkward names and more lost hosts, and one without a
    // link, which has families but no samples for them.
    for (const cli::WatchMetrics& m : {TwoLinks(), escaped, cli::WatchMetrics{}}) {
        const std::string text = cli::PrometheusText(m);
        // An array and not a pointer to a literal, since mkstemp writes the name it chose over the
        // X's.
        char path[] = "/tmp/plugcheck-promtool-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        // The linter reads the file as its standard input. Its standard error joins the pipe,
        // since popen passes on standard output alone and a complaint would otherwise be missed.
        const std::string command = std::string(PLUGCHECK_PROMTOOL) + " check metrics <" + path + " 2>&1";
        FILE* promtool = popen(command.c_str(), "r");
        ASSERT_NE(promtool, nullptr);
        std::string said;
        char buffer[512];
        for (size_t got; (got = fread(buffer, 1, sizeof buffer, promtool)) > 0;)
            said.append(buffer, got);
        // pclose waits for the linter to end and gives its status; the output has been read to its
        // end before, so the linter cannot be stuck on a full pipe.
        const int status = pclose(promtool);
        unlink(path);
        EXPECT_EQ(status, 0) << said << "\n" << text;
        // A remark fails the test even when the exit status is 0.
        EXPECT_EQ(said, "") << text;
    }
}
#endif

// Interface names come from the system (Windows' friendly names hold almost anything): a label
// value must stay one quoted, valid UTF-8 value whatever they hold, and name the link as the
// program's other output does (PrintableText: the exposition format reads \\x1b back as \x1b).
TEST(PrometheusText, LabelValuesAreEscapedAndValidUtf8)
{
    // name is what the system reports and label what must stand between the quotes. A line break
    // first becomes \x0a and then gets its backslash doubled; a quote passes the first step
    // unchanged and is escaped in the second. Valid letters outside ASCII stay as they are, while
    // broken sequences are written out byte by byte.
    struct Case {
        std::string name, label;
    } cases[] = {
        {"eth0", "eth0"},
        {"LAN \"office\"", "LAN \\\"office\\\""},
        {"C:\\net", "C:\\\\\\\\net"}, // PrintableText doubles it, the format doubles both
        {"two\nlines", "two\\\\x0alines"},
        {"Ethernet \xC3\xA9t\xC3\xA9", "Ethernet \xC3\xA9t\xC3\xA9"},          // UTF-8 kept
        {"\xD0\x9F\xD0\xBE\xD0\xB4\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5",
         "\xD0\x9F\xD0\xBE\xD0\xB4\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5"}, // Подключение
        {"bad \xE9t\xE9", "bad \\\\xe9t\\\\xe9"},                               // Latin-1 escaped
        {"cut \xE2\x82", "cut \\\\xe2\\\\x82"},                                 // a sequence cut short
        {"over \xC0\xAF \xED\xA0\x80", "over \\\\xc0\\\\xaf \\\\xed\\\\xa0\\\\x80"}, // overlong, surrogate
        {"rtl \xE2\x80\xAE", "rtl \\\\xe2\\\\x80\\\\xae"},                      // a bidi override
    };
    // Calls the escaping directly, so that a failure points at the one name and not at a whole
    // exposition.
    for (const Case& c : cases)
        EXPECT_EQ(cli::LabelValue(c.name), c.label) << c.name;
}
