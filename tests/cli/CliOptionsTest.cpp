#include "CliOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cli::Format;
using cli::Mode;

namespace {

struct OptionsCase {
    std::vector<const char*> args; // after the program name
    Mode mode;
    Format format;
    bool early;
    double seconds;
    const char* error; // the whole error, or "" when the arguments are good
};

class CliOptions : public ::testing::TestWithParam<OptionsCase> {};

std::string Describe(const std::vector<const char*>& args)
{
    std::string text = "plugcheck-cli";
    for (const char* a : args)
        text += std::string(" ") + a;
    return text;
}

cli::ParsedOptions Parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "plugcheck-cli");
    return cli::ParseOptions(static_cast<int>(args.size()), args.data());
}

constexpr Mode C = Mode::Check, L = Mode::Listen, H = Mode::Help, V = Mode::Version;
constexpr Format T = Format::Text, J = Format::Json, N = Format::Ndjson, Q = Format::Quiet;

} // namespace

TEST_P(CliOptions, ParsesTheCommandLine)
{
    const OptionsCase& c = GetParam();
    const cli::ParsedOptions parsed = Parse(c.args);
    SCOPED_TRACE(Describe(c.args));
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.options.format, c.format);
    if (*c.error)
        return;
    EXPECT_EQ(parsed.options.mode, c.mode);
    EXPECT_EQ(parsed.options.early, c.early);
    EXPECT_DOUBLE_EQ(parsed.options.listenSeconds, c.seconds);
}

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
        OptionsCase{{"--format"}, C, T, false, 0, "--format needs one of text, json, ndjson"},
        OptionsCase{{"--format", "xml"}, C, T, false, 0, "--format needs one of text, json, ndjson, not 'xml'"},
        OptionsCase{{"--listen", "0"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '0'"},
        OptionsCase{{"--listen", "-1"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '-1'"},
        OptionsCase{{"--listen", "1e3"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '1e3'"},
        OptionsCase{{"--listen", "inf"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not 'inf'"},
        OptionsCase{{"--listen", "5s"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '5s'"},
        OptionsCase{{"--listen", "."}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '.'"},
        OptionsCase{{"--listen", "604801"}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not '604801'"},
        OptionsCase{{"--listen="}, C, T, false, 0, "--listen needs a number of seconds above 0 and at most 604800, not ''"},
        OptionsCase{{"--listen", "3", "--early"}, C, T, false, 0, "--early answers a check; --listen sends nothing"},
        OptionsCase{{"-q", "--json"}, C, J, false, 0, "--quiet prints nothing, so it goes with neither --format, --json nor --listen"},
        OptionsCase{{"-q", "-f", "text"}, C, T, false, 0, "--quiet prints nothing, so it goes with neither --format, --json nor --listen"},
        OptionsCase{{"-q", "-l", "3"}, C, Q, false, 0, "--quiet prints nothing, so it goes with neither --format, --json nor --listen"},
        OptionsCase{{"--json", "--bogus"}, C, J, false, 0, "unknown option '--bogus'"}, // reported as JSON
        OptionsCase{{"--bogus", "--other"}, C, T, false, 0, "unknown option '--bogus'"})); // the first one

TEST(CliOptions, ParsingTwiceGivesTheSameAnswer)
{
    EXPECT_EQ(Parse({"--bogus"}).error, "unknown option '--bogus'");
    EXPECT_EQ(Parse({"-l", "2"}).options.mode, Mode::Listen);
    EXPECT_EQ(Parse({"-l", "2"}).options.mode, Mode::Listen);
}

TEST(CliUsage, NamesEveryOptionAndEveryExitCode)
{
    const std::string usage = cli::UsageText();
    for (const char* part : {"-e, --early", "-q, --quiet", "-f, --format FORMAT", "-j, --json", "-l, --listen SECONDS",
                             "-h, --help", "-V, --version", "text", "ndjson", "0 Plug", "1 no echo",
                             "2 the probe could not be sent", "3 could not start"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}
