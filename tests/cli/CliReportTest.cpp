/*
 * Checks how the results of a check and of a listen are turned into text, by filling report
 * structs by hand and comparing what comes back. The check tests mostly start from one shared
 * successful report and change the fields that matter to them. JSON is parsed before its values
 * are compared; the raw text is looked at only for what parsing hides, such as line ends, key
 * order and escapes.
 */
#include "CliReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using nlohmann::json;

namespace {

cli::CheckReport PlugReport()
{
    cli::CheckReport r;
    r.exitCode = cli::kExitPlug;
    r.verdict = "Plug";
    r.computerName = "ALPHA";
    // More than three decimals on purpose: the JSON test expects this as 1002.123.
    r.elapsedMs = 1002.123456;
    r.heard = {{"198.51.100.1", 4000, 5, true, "ALPHA"}, {"198.51.100.2", 51000, 4, false, "\\x1bab"}};
    return r;
}

} // namespace

TEST(CliReport, CheckLineIsTheVerdictWithTheReasonOnlyWhenTheProbeFailed)
{
    cli::CheckReport r = PlugReport();
    EXPECT_EQ(cli::CheckLine(r), "Plug\n");
    r.exitCode = cli::kExitNoEcho;
    r.verdict = "No echo";
    EXPECT_EQ(cli::CheckLine(r), "No echo\n");
    r.exitCode = cli::kExitNotSent;
    r.verdict = "Socket Error or UnPlug";
    r.error = "Network is unreachable";
    EXPECT_EQ(cli::CheckLine(r), "Socket Error or UnPlug: Network is unreachable\n");
    // The exit code still says the probe was not sent, but with no reason there must be no
    // dangling ": ".
    r.error.clear();
    EXPECT_EQ(cli::CheckLine(r), "Socket Error or UnPlug\n");
}

TEST(CliReport, CheckJsonIsOneObjectOnOneLineWithEveryField)
{
    const std::string text = cli::CheckJson(PlugReport());
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
    const json j = json::parse(text);
    EXPECT_EQ(j.at("verdict"), "Plug");
    EXPECT_EQ(j.at("computer_name"), "ALPHA");
    EXPECT_DOUBLE_EQ(j.at("elapsed_ms").get<double>(), 1002.123);
    EXPECT_EQ(j.at("exit_code"), 0);
    EXPECT_TRUE(j.at("error").is_null());
    ASSERT_EQ(j.at("heard").size(), 2u);
    EXPECT_EQ(j.at("heard")[0], json::parse(R"({"address":"198.51.100.1","port":4000,"size":5,"echo":true,"text":"ALPHA"})"));
    EXPECT_EQ(j.at("heard")[1].at("text"), "\\x1bab") << "the escape stays text; JSON doubles its backslash";
    EXPECT_NE(text.find(R"("text":"\\x1bab")"), std::string::npos);
    // rfind from position 0 can match only at the start, so this is a prefix test. It needs the
    // raw text, because the parsed object does not keep the order of the keys.
    EXPECT_EQ(text.rfind(R"({"verdict":"Plug",)", 0), 0u) << "the verdict comes first";
}

TEST(CliReport, CheckJsonOfAStartFailureHasNullsWhereNoCheckRan)
{
    cli::CheckReport r;
    r.exitCode = cli::kExitCouldNotStart;
    r.verdict = cli::kCouldNotStartText;
    r.error = "Could not bind socket. Address and port are already in use.";
    const json j = json::parse(cli::CheckJson(r));
    EXPECT_EQ(j.at("verdict"), "Could not start");
    EXPECT_TRUE(j.at("computer_name").is_null());
    EXPECT_TRUE(j.at("elapsed_ms").is_null());
    EXPECT_EQ(j.at("exit_code"), 3);
    EXPECT_EQ(j.at("error"), r.error);
    EXPECT_TRUE(j.at("heard").empty());
}

TEST(CliReport, JsonNeverFailsOrPassesRawBytesEvenIfTextWasNotMadePrintable)
{
    cli::CheckReport r = PlugReport();
    // A control character and a byte that is never valid UTF-8; by default nlohmann's dump throws
    // on the latter.
    r.heard[1].text = "\x1b\xff";
    std::string text;
    ASSERT_NO_THROW(text = cli::CheckJson(r));
    for (char ch : text)
        EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << static_cast<int>(static_cast<unsigned char>(ch));
}

TEST(CliReport, ListenReportsEachDatagramAsALineOrAllAsOneObject)
{
    const cli::HeardDatagram d{"198.51.100.2", 4000, 5, false, "BRAVO"};
    EXPECT_EQ(cli::ListenLine(d), "198.51.100.2:4000 5 bytes: BRAVO\n");
    // The whole object is compared, so an extra key fails too: the datagram's echo flag must not
    // appear here, and the empty error must become null.
    const json j = json::parse(cli::ListenJson({0, 2.5, "", {d}}));
    EXPECT_EQ(j, json::parse(R"({"listen_seconds":2.5,"exit_code":0,"error":null,
        "heard":[{"address":"198.51.100.2","port":4000,"size":5,"text":"BRAVO"}]})"));
}
