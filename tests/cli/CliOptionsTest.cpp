/*
 * Runs command lines through cli::ParseOptions in-process and compares the options or the exact
 * error text that comes back; no program is started and nothing is sent. Three tables drive most
 * of it: the first goes through Parse, which puts the program's name in front, while the other two
 * hold the full argv. In a row with an error the expected mode and numbers are not compared, so a
 * new row needs real values there only when its arguments are good. Single tests cover repeated
 * parsing, the usage text, the interface options and --fresh.
 */
#include "CliOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cli::Format;
using cli::Mode;

namespace {

// One row of the first table. Rows that expect an error are checked for error and format alone, so
// their mode, early and seconds say nothing about what the parser leaves there.
struct OptionsCase {
    std::vector<const char*> args; // after the program name
    Mode mode;
    // Compared in error rows too: the format decides how the error itself is shown, so it must be
    // right even when parsing failed.
    Format format;
    bool early;
    // The expected listenSeconds; it stays 0 for a command line without --listen.
    double seconds;
    const char* error; // the whole error, or "" when the arguments are good
};

class CliOptions : public ::testing::TestWithParam<OptionsCase> {};

// Joins the arguments with spaces for failure messages: {"-l", "2"} reads "plugcheck-cli -l 2".
// Nothing is quoted, so an empty argument shows only as a trailing space.
std::string Describe(const std::vector<const char*>& args)
{
    std::string text = "plugcheck-cli";
    for (const char* a : args)
        text += std::string(" ") + a;
    return text;
}

// Takes the vector by value because it inserts the program's name at the front; the table row
// stays as it was. {"-l", "2"} becomes an argc of 3. Unlike main's argv the array has no null
// pointer after its last element, so the parser must stop by argc.
cli::ParsedOptions Parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "plugcheck-cli");
    return cli::ParseOptions(static_cast<int>(args.size()), args.data());
}

// One-letter names keep each table row on one line. Format::Nagios has none and is written out
// where it is needed.
constexpr Mode C = Mode::Check, L = Mode::Listen, H = Mode::Help, V = Mode::Version;
constexpr Format T = Format::Text, J = Format::Json, N = Format::Ndjson, Q = Format::Quiet;

} // namespace

// Error and format are compared for each row, the rest only when the arguments are good. The error
// is compared whole, so a changed word in a message means changing its rows here.
TEST_P(CliOptions, ParsesTheCommandLine)
{
    const OptionsCase& c = GetParam();
    const cli::ParsedOptions parsed = Parse(c.args);
    // OptionsCase has no printer of its own, so GoogleTest would show a failing row as raw bytes;
    // the trace adds the readable command line to each failure below.
    SCOPED_TRACE(Describe(c.args));
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.options.format, c.format);
    // Tests the first character: "" means good arguments. The row {"--listen", "3", "--early"}
    // shows why the rest is skipped: it lists Check and 0 seconds although a listen of 3 was asked
    // for.
    if (*c.error)
        return;
    EXPECT_EQ(parsed.options.mode, c.mode);
    EXPECT_EQ(parsed.options.early, c.early);
    EXPECT_DOUBLE_EQ(parsed.options.listenSeconds, c.seconds);
}

// The rows fix how options interact. The last format wins, but the first error is the one
// reported. Help wins even over an error before it, and of --help and --version the first counts.
// In a cluster such as -ex only the bad letter is named. Seconds are plain decimals: 0.5 and
// 604800 (seven days) pass, while 0, 1e3, inf and 604801 do not. --quiet clashes with an explicit
// "-f text" although text is the default, so the parser has to remember that a format was given
// and not only which.
INSTANTIATE_TEST_SUITE_P(
    Table, CliOptions,
    ::testing::Values(
        OptionsCase{{}, C, T, false, 0, ""},
        OptionsCase{{"--early"}, C, T, true, 0, ""},
        OptionsCase{{"-e"}, C, T, true, 0, ""},
        OptionsCase{{"-ej"}, C, J, true, 0, ""},
        OptionsCase{{"--json", "--early"}, C, J, true, 0, ""},
        OptionsCase{{"--early", "--early"}, C, T, true, 0, ""},
        OptionsCase{{"-q"}, C, Q, false, 0, ""},
        OptionsCase{{"--quiet", "-e"}, C, Q, true, 0, ""},
        OptionsCase{{"--format", "ndjson"}, C, N, false, 0, ""},
        OptionsCase{{"--format=json"}, C, J, false, 0, ""},
        OptionsCase{{"-f", "text"}, C, T, false, 0, ""},
        OptionsCase{{"-fndjson"}, C, N, false, 0, ""},
        OptionsCase{{"--json", "--format", "text"}, C, T, false, 0, ""}, // the last one counts
        OptionsCase{{"--listen", "5"}, L, T, false, 5, ""},
        OptionsCase{{"-l", "2", "-f", "ndjson"}, L, N, false, 2, ""},
        OptionsCase{{"-l2"}, L, T, false, 2, ""},
        OptionsCase{{"--json", "--listen=0.5"}, L, J, false, 0.5, ""},
        OptionsCase{{"--listen", "604800"}, L, T, false, 604800, ""},
        OptionsCase{{"--"}, C, T, false, 0, ""},
        OptionsCase{{"-e", "--"}, C, T, true, 0, ""},
        OptionsCase{{"--help"}, H, T, false, 0, ""},
        OptionsCase{{"-h"}, H, T, false, 0, ""},
        OptionsCase{{"--early", "--help"}, H, T, true, 0, ""},
        OptionsCase{{"--bogus", "--help"}, H, T, false, 0, ""},
        OptionsCase{{"--listen", "x", "-h"}, H, T, false, 0, ""},
        OptionsCase{{"--version", "--json"}, V, J, false, 0, ""},
        OptionsCase{{"-V"}, V, T, false, 0, ""},
        OptionsCase{{"--help", "--version"}, H, T, false, 0, ""},
        OptionsCase{{"--bogus"}, C, T, false, 0, "unknown option '--bogus'"},
        OptionsCase{{"--bogus=1"}, C, T, false, 0, "unknown option '--bogus=1'"},
        OptionsCase{{"-x"}, C, T, false, 0, "unknown option '-x'"},
        OptionsCase{{"-ex"}, C, T, false, 0, "unknown option '-x'"},
        OptionsCase{{"--json=yes"}, C, T, false, 0, "option '--json' takes no value"},
        OptionsCase{{"now"}, C, T, false, 0, "unexpected argument 'now'"},
        OptionsCase{{"--", "--early"}, C, T, false, 0, "unexpected argument '--early'"},
        OptionsCase{{"--json", "--", "x"}, C, J, false, 0, "unexpected argument 'x'"},
        OptionsCase{{"--listen"}, C, T, false, 0, "--listen needs a number of seconds"},
        OptionsCase{{"-l"}, C, T, false, 0, "--listen needs a number of seconds"},
        OptionsCase{{"--format"}, C, T, false, 0, "--format needs one of text, json, ndjson, nagios"},
        OptionsCase{{"--format", "xml"}, C, T, false, 0, "--format needs one of text, json, ndjson, nagios, not 'xml'"},
        OptionsCase{{"--listen", "0"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '0'"},
        OptionsCase{{"--listen", "-1"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '-1'"},
        OptionsCase{{"--listen", "1e3"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '1e3'"},
        OptionsCase{{"--listen", "inf"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not 'inf'"},
        OptionsCase{{"--listen", "5s"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '5s'"},
        OptionsCase{{"--listen", "."}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '.'"},
        OptionsCase{{"--listen", "604801"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '604801'"},
        OptionsCase{{"--listen="}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not ''"},
        OptionsCase{{"--listen", "3", "--early"}, C, T, false, 0, "--early answers a check; --listen sends nothing"},
        OptionsCase{{"-q", "--json"}, C, J, false, 0, "--quiet prints nothing, so it goes with neither --format, --json, --listen nor --watch"},
        OptionsCase{{"-q", "-f", "text"}, C, T, false, 0, "--quiet prints nothing, so it goes with neither --format, --json, --listen nor --watch"},
        OptionsCase{{"-q", "-l", "3"}, C, Q, false, 0, "--quiet prints nothing, so it goes with neither --format, --json, --listen nor --watch"},
        OptionsCase{{"--json", "--bogus"}, C, J, false, 0, "unknown option '--bogus'"}, // reported as JSON
        OptionsCase{{"--bogus", "--other"}, C, T, false, 0, "unknown option '--bogus'"})); // the first one

// Guards against state kept between calls, as getopt keeps its position in the global optind. The
// first call ends in an error part way, and the same good line is then parsed twice, so a position
// left over from either call would show as a wrong mode.
TEST(CliOptions, ParsingTwiceGivesTheSameAnswer)
{
    EXPECT_EQ(Parse({"--bogus"}).error, "unknown option '--bogus'");
    EXPECT_EQ(Parse({"-l", "2"}).options.mode, Mode::Listen);
    EXPECT_EQ(Parse({"-l", "2"}).options.mode, Mode::Listen);
}

// Looks for each part as a substring, so order and surrounding wording are free. The spacing
// inside a part counts: "-e, --early" must stand exactly so. The failure message names the missing
// part.
TEST(CliUsage, NamesEveryOptionAndEveryExitCode)
{
    const std::string usage = cli::UsageText();
    for (const char* part : {"-e, --early", "-q, --quiet", "-f, --format FORMAT", "-j, --json", "-l, --listen SECONDS",
                             "-h, --help", "-V, --version", "text", "ndjson", "0 Plug", "1 no echo",
                             "2 the probe could not be sent", "3 could not start"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

namespace {

// Like OptionsCase, but the row brings its own program name, because the name is an input here: it
// can choose the default format. The values given to --watch, --textfile, -w and -c are not
// compared; a good row shows only that they are accepted.
struct MonitorCase {
    std::vector<const char*> argv; // with the program's name first
    Mode mode;
    Format format;
    const char* error;
};

class MonitorOptions : public ::testing::TestWithParam<MonitorCase> {};

} // namespace

TEST_P(MonitorOptions, ParseTheWatchTheTextfileAndThePluginLinesThresholds)
{
    const MonitorCase& c = GetParam();
    // The row is const, so its data() would point to const elements; the copy gives the parser a
    // plain argv and keeps the shared table row out of its reach.
    std::vector<const char*> argv = c.argv;
    const cli::ParsedOptions parsed = cli::ParseOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.options.format, c.format);
    // Only good rows promise a mode. The "--watch 1" row lists Check, which is not compared.
    if (!*c.error) {
        EXPECT_EQ(parsed.options.mode, c.mode);
    }
}

// A program called check_plugcheck defaults to the nagios format, with either kind of slash before
// it and with .exe after it; an explicit --format still wins, and its errors keep the nagios
// format. The other rows draw the limits: a watch interval starts at 2 seconds, --textfile needs
// both --watch and a .prom ending, and thresholds need the nagios format. A range must be numeric
// with its start not above its end, so 2:1 is refused while @0.9:1 passes.
INSTANTIATE_TEST_SUITE_P(
    Table, MonitorOptions,
    ::testing::Values(
        MonitorCase{{"plugcheck-cli", "--watch", "30"}, Mode::Watch, T, ""},
        MonitorCase{{"plugcheck-cli", "--watch=2", "-f", "ndjson", "--textfile", "/var/lib/x/plugcheck.prom"}, Mode::Watch, N, ""},
        MonitorCase{{"plugcheck-cli", "--watch", "5", "-f", "nagios", "-w", "0.5"}, Mode::Watch, Format::Nagios, ""},
        MonitorCase{{"plugcheck-cli", "-f", "nagios", "-w", "0.5", "-c", "@0.9:1"}, C, Format::Nagios, ""},
        MonitorCase{{"check_plugcheck"}, C, Format::Nagios, ""},
        MonitorCase{{"/usr/lib/nagios/plugins/check_plugcheck", "-w", "~:0.2"}, C, Format::Nagios, ""},
        MonitorCase{{"C:\\plugcheck\\check_plugcheck.exe", "--format", "text"}, C, T, ""},
        MonitorCase{{"check_plugcheck", "--bogus"}, C, Format::Nagios, "unknown option '--bogus'"},
        MonitorCase{{"plugcheck-cli", "--watch", "1"}, C, T,
                    "--watch needs a number of seconds of at least 2 and at most 604800, not '1'"},
        MonitorCase{{"plugcheck-cli", "--watch"}, C, T, "--watch needs a number of seconds"},
        MonitorCase{{"plugcheck-cli", "--textfile", "x.prom"}, C, T, "--textfile writes a watch's metrics: it needs --watch"},
        MonitorCase{{"plugcheck-cli", "--watch", "5", "--textfile", "x.txt"}, C, T,
                    "--textfile needs a path ending in .prom (node_exporter reads only those), not 'x.txt'"},
        MonitorCase{{"plugcheck-cli", "-w", "0.5"}, C, T,
                    "--warning and --critical are thresholds of the plugin line: they need --format nagios"},
        MonitorCase{{"plugcheck-cli", "-f", "nagios", "-w", "abc"}, C, Format::Nagios,
                    "--warning needs a range such as 0.5, 0.1:, ~:0.5 or @0.1:0.5, not 'abc': 'abc' is not a number"},
        MonitorCase{{"plugcheck-cli", "-f", "nagios", "-c", "2:1"}, C, Format::Nagios,
                    "--critical needs a range such as 0.5, 0.1:, ~:0.5 or @0.1:0.5, not '2:1': its start is above its end"},
        MonitorCase{{"plugcheck-cli", "-f", "nagios", "-l", "3"}, C, Format::Nagios,
                    "--format nagios reports a check or a watch, not a listen"},
        MonitorCase{{"plugcheck-cli", "-j", "--watch", "3"}, C, J,
                    "--format json prints one object at the end; a watch takes text, ndjson or nagios"},
        MonitorCase{{"plugcheck-cli", "-l", "3", "--watch", "3"}, C, T, "--listen sends nothing; --watch checks: one or the other"},
        MonitorCase{{"plugcheck-cli", "-q", "--watch", "3"}, C, Q,
                    "--quiet prints nothing, so it goes with neither --format, --json, --listen nor --watch"}));

// Covers -I and -A together: names collect over repeated options, a listen refuses them, and a
// watch with a metrics file accepts them.
TEST(LinkOptions, InterfacesAreRepeatableAndGoWithAChecksOrAWatchsOptionsOnly)
{
    const char* args[] = {"plugcheck-cli", "-I", "eth0", "--interface=eth1", "-I", "eth0", "-A"};
    // The count is written by hand and includes the program's name: 7 for the seven strings above.
    // It must change with the array, or the parser misses the end or reads past it.
    const cli::ParsedOptions parsed = cli::ParseOptions(7, args);
    EXPECT_EQ(parsed.error, "");
    // eth0 is given twice and kept once, at its first place, so the three names become two in the
    // order they were first seen.
    EXPECT_EQ(parsed.options.interfaces, (std::vector<std::string>{"eth0", "eth1"}));
    EXPECT_TRUE(parsed.options.allInterfaces);

    const char* listen[] = {"plugcheck-cli", "-l", "2", "-A"};
    // Checks only the start of the reason, so the rest of this message can change without touching
    // the test.
    EXPECT_NE(cli::ParseOptions(4, listen).error.find("--listen sends nothing"), std::string::npos);
    const char* missing[] = {"plugcheck-cli", "-I"};
    EXPECT_EQ(cli::ParseOptions(2, missing).error, "--interface needs the name of a network interface");
    const char* metrics[] = {"plugcheck-cli", "--watch", "2", "-A", "--textfile", "x.prom"};
    EXPECT_EQ(cli::ParseOptions(6, metrics).error, ""); // each link's series carry its name
}

namespace {

// One row of the census table. The three numbers are the values in force after parsing, given or
// by default; in a row with an error they are not compared.
struct CensusOptionsCase {
    std::vector<const char*> argv; // with the program's name first
    double memory, floor, staleAfter;
    const char* error;
};

class CensusOptions : public ::testing::TestWithParam<CensusOptionsCase> {};

} // namespace

TEST_P(CensusOptions, TakeSecondsWithAWatchOnly)
{
    const CensusOptionsCase& c = GetParam();
    std::vector<const char*> argv = c.argv;
    const cli::ParsedOptions parsed = cli::ParseOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.error, c.error);
    // The format is left out here, unlike in the tables above: census options do not touch it.
    if (!*c.error) {
        EXPECT_EQ(parsed.options.censusMemorySeconds, c.memory);
        EXPECT_EQ(parsed.options.censusFloorSeconds, c.floor);
        // Asked through a method because the default depends on the watch interval. An interval of
        // 2 gives 4 x 2 = 8, raised to 120; 300 gives 1200. A given value is taken as it is, even
        // below that minimum: --stale-after 9 stays 9.
        EXPECT_EQ(parsed.options.StaleAfterSeconds(), c.staleAfter);
    }
}

// Both ends of the allowed range are covered: 1 and 604800 pass, 0.5 and 604801 are refused. A
// census option without --watch is an error, also beside --listen. A missing value has its own
// short message, without the range.
INSTANTIATE_TEST_SUITE_P(
    Table, CensusOptions,
    ::testing::Values(
        // The defaults: a day, five minutes, four intervals but at least two minutes.
        CensusOptionsCase{{"plugcheck-cli", "--watch", "2"}, 86400, 300, 120, ""},
        CensusOptionsCase{{"plugcheck-cli", "--watch", "300"}, 86400, 300, 1200, ""},
        CensusOptionsCase{{"plugcheck-cli", "--watch", "2", "--census-memory", "60", "--census-floor=5", "--stale-after", "9"},
                          60, 5, 9, ""},
        CensusOptionsCase{{"plugcheck-cli", "--watch", "2", "--census-floor", "1", "--census-memory", "604800"}, 604800, 1, 120, ""},
        CensusOptionsCase{{"plugcheck-cli", "--census-floor", "5"}, 0, 0, 0, "--census-floor sets the census of a watch: it needs --watch"},
        CensusOptionsCase{{"plugcheck-cli", "-l", "2", "--stale-after", "5"}, 0, 0, 0,
                          "--stale-after sets the census of a watch: it needs --watch"},
        CensusOptionsCase{{"plugcheck-cli", "--watch", "2", "--census-memory", "0.5"}, 0, 0, 0,
                          "--census-memory needs a number of seconds of at least 1 and at most 604800, not '0.5'"},
        CensusOptionsCase{{"plugcheck-cli", "--watch", "2", "--census-floor", "604801"}, 0, 0, 0,
                          "--census-floor needs a number of seconds of at least 1 and at most 604800, not '604801'"},
        CensusOptionsCase{{"plugcheck-cli", "--watch", "2", "--stale-after", "-3"}, 0, 0, 0,
                          "--stale-after needs a number of seconds of at least 1 and at most 604800, not '-3'"},
        CensusOptionsCase{{"plugcheck-cli", "--watch", "2", "--stale-after"}, 0, 0, 0, "--stale-after needs a value"}));

// Ties the usage text to the defaults in the table above. A changed default has to be changed in
// the parser, the usage text, the table and this list.
TEST(CliUsage, NamesTheCensusOptionsAndTheirDefaults)
{
    const std::string usage = cli::UsageText();
    for (const char* part : {"--census-memory SECONDS", "(86400)", "--census-floor SECONDS", "(300)",
                             "--stale-after SECONDS", "at least 120"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

// --fresh is off unless given, combines with the format and interface options of a check, and is
// refused with the two other running modes.
TEST(FreshOption, AsksTheWatchForACheckAndGoesWithAChecksOptionsOnly)
{
    const cli::ParsedOptions check = Parse({"--fresh", "-f", "nagios", "-I", "eth0"});
    EXPECT_EQ(check.error, "");
    EXPECT_TRUE(check.options.fresh);
    EXPECT_EQ(check.options.mode, Mode::Check);
    // An empty list still reaches the parser as an argc of 1, the program's name alone.
    EXPECT_FALSE(Parse({}).options.fresh);
    // The option is tried before and after the mode it clashes with, so the refusal cannot depend
    // on order. The first element spells out its type so that the second braced list becomes a
    // vector too.
    for (const auto& args : {std::vector<const char*>{"--fresh", "--listen", "2"}, {"--watch", "5", "--fresh"}})
        EXPECT_EQ(Parse(args).error,
                  "--fresh asks this host's watch for a check now: it goes with a check, not --listen or --watch")
            << Describe(args);
    EXPECT_NE(cli::UsageText().find("--fresh"), std::string::npos);
}
