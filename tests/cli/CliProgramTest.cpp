// The program's answers that need no socket: help, version, bad arguments, and what a failed
// write of any of them does.
#include "CliProgram.h"

#include "MemoryChannel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Runs the program in-process on an in-memory channel, with the program name put in front as
// argv[0]. The default argument is evaluated at each call, so runs share no output; a test that
// needs a failing channel prepares it and passes it in.
Outcome RunWith(std::vector<const char*> args, const std::shared_ptr<MemoryChannel>& channel = std::make_shared<MemoryChannel>())
{
    args.insert(args.begin(), "plugcheck-cli");
    StringErrorOutput err;
    const int code = cli::RunCli(static_cast<int>(args.size()), args.data(), channel, err);
    // Code 3 is exempt because a failed close ends with it too, and the channel then need not
    // count as closed.
    EXPECT_TRUE(channel->Closed() || code == 3) << "standard output is closed before a clean exit";
    return {code, channel->Text(), err.Text()};
}

std::string FirstLine(const std::string& text)
{
    // Without a newline find gives npos and substr returns the whole text, so empty output yields
    // "" and matches the empty strings in the table.
    return text.substr(0, text.find('\n'));
}

struct LineCase {
    std::vector<const char*> args;
    int code;
    const char* out; // its first line
    const char* err; // its first line
};

// GoogleTest finds this overload by argument type and prints the arguments of a failing case with
// it.
void PrintTo(const LineCase& c, std::ostream* os)
{
    for (const char* a : c.args)
        *os << a << ' ';
}

class CliArguments : public ::testing::TestWithParam<LineCase> {};

const char* const kHint = "Try 'plugcheck-cli --help' for more information.";

} // namespace

TEST_P(CliArguments, GiveTheirExitCodeAndFirstLines)
{
    const LineCase& c = GetParam();
    const Outcome r = RunWith(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(FirstLine(r.out), c.out);
    EXPECT_EQ(FirstLine(r.err), c.err);
    // The whole of standard error is compared here, so usage text after the hint would fail even
    // though the first line matched.
    if (c.code == 3) {
        EXPECT_EQ(r.err, std::string(c.err) + "\n" + kHint + "\n") << "one line and the hint, no usage";
    }
}

// Help wins over a bad option before it, and version over a bad value after it. In "-ex" the
// letters are taken one by one, so the message names -x alone. The escape byte 0x1b must come back
// as the four printable characters \x1b, which a terminal does not act on.
INSTANTIATE_TEST_SUITE_P(
    Table, CliArguments,
    ::testing::Values(
        LineCase{{"--help"}, 0, "Usage: plugcheck-cli [(-I LINK)... | -A] [-e] [-q | -j | -f FORMAT] [-w RANGE] [-c RANGE]", ""},
        LineCase{{"-h"}, 0, "Usage: plugcheck-cli [(-I LINK)... | -A] [-e] [-q | -j | -f FORMAT] [-w RANGE] [-c RANGE]", ""},
        LineCase{{"--bogus", "--help"}, 0, "Usage: plugcheck-cli [(-I LINK)... | -A] [-e] [-q | -j | -f FORMAT] [-w RANGE] [-c RANGE]", ""},
        LineCase{{"--version"}, 0, "plugcheck-cli " PLUGCHECK_VERSION, ""},
        LineCase{{"-V", "--listen", "0"}, 0, "plugcheck-cli " PLUGCHECK_VERSION, ""},
        LineCase{{"--bogus"}, 3, "", "plugcheck-cli: unknown option '--bogus'"},
        LineCase{{"-ex"}, 3, "", "plugcheck-cli: unknown option '-x'"},
        LineCase{{"now"}, 3, "", "plugcheck-cli: unexpected argument 'now'"},
        LineCase{{"--listen", "x"}, 3, "", "plugcheck-cli: --listen needs a number of seconds above 0 and at most 604800, not 'x'"},
        LineCase{{"-q", "-l", "1"}, 3, "", "plugcheck-cli: --quiet prints nothing, so it goes with neither --format, --json, --listen nor --watch"},
        LineCase{{"--\x1b]0;title\x07"}, 3, "", "plugcheck-cli: unknown option '--\\x1b]0;title\\x07'"}));

TEST(CliProgram, VersionGivesTheLicenceOnItsSecondLine)
{
    EXPECT_EQ(RunWith({"--version"}).out, "plugcheck-cli " PLUGCHECK_VERSION "\nLicense: MIT\n");
}

TEST(CliProgram, BadArgumentsWithJsonAskedForStillGiveOneObject)
{
    const Outcome r = RunWith({"--json", "--bogus"});
    EXPECT_EQ(r.code, 3);
    // The parse throws on anything after the first value, so it also proves that there is a single
    // object. Its error text lacks the program's prefix.
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j.at("status"), "could_not_start");
    EXPECT_EQ(j.at("error"), "unknown option '--bogus'");
}

TEST(CliProgram, AReportThatCannotBeWrittenIsExitCode3WithTheReason)
{
    struct Case {
        const char* what;
        bool failClose;
        std::vector<const char*> args;
    };
    // The first three cases fail while writing; the last lets the writes through and fails at the
    // close, where a delayed error can still surface.
    for (const Case& c : {Case{"help, full disk", false, {"--help"}}, Case{"version, full disk", false, {"-V"}},
                          Case{"bad arguments as JSON", false, {"-j", "-x"}}, Case{"close", true, {"--version"}}}) {
        SCOPED_TRACE(c.what);
        auto channel = std::make_shared<MemoryChannel>();
        if (c.failClose)
            channel->FailClose("Input/output error");
        else
            channel->FailWrites("No space left on device");
        const Outcome r = RunWith(c.args, channel);
        EXPECT_EQ(r.code, 3);
        const std::string line = std::string("plugcheck-cli: write error: ") +
                                 (c.failClose ? "Input/output error" : "No space left on device") + "\n";
        // Compares the end of standard error, since other messages may precede the write error.
        // The min keeps the start from wrapping below zero: with 10 characters of error text and a
        // longer expected line it is 10 - 10 = 0, and the whole text is compared.
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), line.size())), line) << r.err;
    }
}
