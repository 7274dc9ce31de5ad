#include "CliOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cli::Mode;

namespace {

struct OptionsCase {
    std::vector<const char*> args; // after the program name
    Mode mode;
    bool early;
    bool json;
    double seconds;
    const char* error; // a part of the error, or "" when the arguments are good
};

class CliOptions : public ::testing::TestWithParam<OptionsCase> {};

std::string Describe(const std::vector<const char*>& args)
{
    std::string text = "plugcheck-cli";
    for (const char* a : args)
        text += std::string(" ") + a;
    return text;
}

} // namespace

TEST_P(CliOptions, ParsesTheCommandLine)
{
    const OptionsCase& c = GetParam();
    std::vector<const char*> argv{"plugcheck-cli"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const cli::ParsedOptions parsed = cli::ParseOptions(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(Describe(c.args));
    if (*c.error) {
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        return;
    }
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.mode, c.mode);
    EXPECT_EQ(parsed.options.early, c.early);
    EXPECT_EQ(parsed.options.json, c.json);
    EXPECT_DOUBLE_EQ(parsed.options.listenSeconds, c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliOptions,
    ::testing::Values(
        OptionsCase{{}, Mode::Check, false, false, 0, ""},
        OptionsCase{{"--early"}, Mode::Check, true, false, 0, ""},
        OptionsCase{{"--json", "--early"}, Mode::Check, true, true, 0, ""},
        OptionsCase{{"--early", "--early"}, Mode::Check, true, false, 0, ""},
        OptionsCase{{"--listen", "5"}, Mode::Listen, false, false, 5, ""},
        OptionsCase{{"--json", "--listen=0.5"}, Mode::Listen, false, true, 0.5, ""},
        OptionsCase{{"--listen", "604800"}, Mode::Listen, false, false, 604800, ""},
        OptionsCase{{"--help"}, Mode::Help, false, false, 0, ""},
        OptionsCase{{"--early", "--help"}, Mode::Help, true, false, 0, ""},
        OptionsCase{{"--version", "--json"}, Mode::Version, false, true, 0, ""},
        OptionsCase{{"--bogus"}, Mode::Check, false, false, 0, "unknown option '--bogus'"},
        OptionsCase{{"-h"}, Mode::Check, false, false, 0, "unknown option '-h'"},
        OptionsCase{{"--help", "--bogus"}, Mode::Check, false, false, 0, "unknown option"},
        OptionsCase{{"now"}, Mode::Check, false, false, 0, "unexpected argument 'now'"},
        OptionsCase{{"--listen"}, Mode::Check, false, false, 0, "--listen needs a number of seconds"},
        OptionsCase{{"--listen", "0"}, Mode::Check, false, false, 0, "not '0'"},
        OptionsCase{{"--listen", "-1"}, Mode::Check, false, false, 0, "not '-1'"},
        OptionsCase{{"--listen", "1e3"}, Mode::Check, false, false, 0, "not '1e3'"},
        OptionsCase{{"--listen", "inf"}, Mode::Check, false, false, 0, "not 'inf'"},
        OptionsCase{{"--listen", "5s"}, Mode::Check, false, false, 0, "not '5s'"},
        OptionsCase{{"--listen", "."}, Mode::Check, false, false, 0, "not '.'"},
        OptionsCase{{"--listen", "604801"}, Mode::Check, false, false, 0, "not '604801'"},
        OptionsCase{{"--listen="}, Mode::Check, false, false, 0, "not ''"},
        OptionsCase{{"--listen", "3", "--early"}, Mode::Check, false, false, 0, "--early"}));

TEST(CliUsage, NamesEveryOptionAndEveryExitCode)
{
    const std::string usage = cli::UsageText();
    for (const char* part : {"--early", "--json", "--listen SECONDS", "--help", "--version", "0 Plug", "1 no echo",
                             "2 the probe could not be sent", "3 could not start"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}
