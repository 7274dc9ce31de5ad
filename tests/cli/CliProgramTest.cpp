// The program's answers that need no socket: help, version and bad arguments.
#include "CliProgram.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

Outcome RunWith(std::vector<const char*> args)
{
    args.insert(args.begin(), "plugcheck-cli");
    std::ostringstream out, err;
    const int code = cli::RunCli(static_cast<int>(args.size()), args.data(), out, err);
    return {code, out.str(), err.str()};
}

} // namespace

TEST(CliProgram, HelpGoesToStandardOutputWithExitCode0)
{
    const Outcome r = RunWith({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("Usage: plugcheck-cli", 0), 0u);
    EXPECT_EQ(r.err, "");
}

TEST(CliProgram, VersionIsTheProjectsVersion)
{
    const Outcome r = RunWith({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "plugcheck-cli " PLUGCHECK_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

TEST(CliProgram, BadArgumentsGiveTheReasonAndTheUsageOnStandardErrorAndExitCode3)
{
    for (const auto& args : {std::vector<const char*>{"--bogus"}, {"--listen", "x"}, {"--listen", "2", "--early"}}) {
        SCOPED_TRACE(args.front());
        const Outcome r = RunWith(args);
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.out, "") << "nothing a script would read as a verdict";
        EXPECT_EQ(r.err.rfind("plugcheck-cli: ", 0), 0u);
        EXPECT_NE(r.err.find("Usage: plugcheck-cli"), std::string::npos);
    }
}

TEST(CliProgram, AnArgumentIsEchoedBackOnlyAsPrintableText)
{
    const Outcome r = RunWith({"--\x1b]0;title\x07"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("'--\\x1b]0;title\\x07'"), std::string::npos) << r.err;
}
