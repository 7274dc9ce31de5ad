// The reasons a check leaves on stderr, whatever the format: a script that throws the verdict
// away still finds them in its log.
#include "CheckRunner.h"

#include <gtest/gtest.h>

#include <string>

using cli::CheckReport;
using cli::CheckStatus;

namespace {

// The defaults, a readable link state and a known name, give no reason of their own, so a test
// sees only what it changes.
CheckReport Report(CheckStatus status, cli::LinkState link = cli::LinkState::Read)
{
    CheckReport r;
    r.status = status;
    r.computerName = "alpha";
    r.linkState = link;
    return r;
}

} // namespace

TEST(CheckReasons, SayWhyACheckDidNotAnswerPlug)
{
    EXPECT_EQ(cli::CheckReasons(Report(CheckStatus::Plug)), "");
    EXPECT_EQ(cli::CheckReasons(Report(CheckStatus::NoEcho)),
              "plugcheck-cli: no echo: nothing of the probe's length came back within the second\n");
    CheckReport notSent = Report(CheckStatus::NotSent);
    // The ESC byte must come out as the four printable characters \x1b, so system text cannot
    // drive a terminal.
    notSent.error = "Network is unreachable\x1b";
    EXPECT_EQ(cli::CheckReasons(notSent), "plugcheck-cli: the probe could not be sent: Network is unreachable\\x1b\n");
}

TEST(CheckReasons, AnUnreadLinkStateIsNeverSilentEvenOnAPlug)
{
    // Plug with a readable link state gives an empty text, so whatever appears here comes from
    // Unread.
    const std::string text = cli::CheckReasons(Report(CheckStatus::Plug, cli::LinkState::Unread));
    EXPECT_NE(text.find("the link state could not be read"), std::string::npos) << text;
    EXPECT_NE(text.find("a pulled cable may still answer Plug"), std::string::npos) << text;
}

TEST(CheckReasons, AnUnreadComputerNameIsSaid)
{
    CheckReport r = Report(CheckStatus::NoEcho);
    r.computerName.reset();
    // rfind with position 0 can match only at the start, making this a prefix test; other reasons
    // may follow.
    EXPECT_EQ(cli::CheckReasons(r).rfind("plugcheck-cli: could not read the computer name", 0), 0u);
}
