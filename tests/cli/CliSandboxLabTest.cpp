// plugcheck-cli in a sandbox that refuses netlink (tests/lab's refuse-netlink): the carrier is
// still read through the interface ioctls, so a pulled cable is still CRITICAL; only with those
// refused as well is the link state unread, and then a Plug is UNKNOWN, never OK.
#include "CliLabSupport.h"
#include "LabFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace clilab;

namespace {

struct SandboxCase {
    const char* name;
    const char* refuse; // refuse-netlink's option, or ""
    bool unplugged;
    int code;
    const char* linePrefix;
};

void PrintTo(const SandboxCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliSandbox : public lab::LabFixture, public ::testing::WithParamInterface<SandboxCase> {};

} // namespace

TEST_P(CliSandbox, APulledCableNeverGivesAnOkPluginState)
{
    const SandboxCase& c = GetParam();
    if (c.unplugged)
        TheLab().Unplug("a");
    const std::string line =
        std::string("exec '") + PLUGCHECK_REFUSE_NETLINK + "' " + c.refuse + " \"$0\" \"$@\" 2>\"$ERR\"";
    const CliRun r = CliProcess(TheLab(), "a", {"--format", "nagios"}, line.c_str()).Wait();
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(c.linePrefix, 0), 0u) << r.out;
    const bool unread = c.code == 3;
    EXPECT_EQ(r.out.find("the link state could not be read") != std::string::npos, unread) << r.out;
    EXPECT_EQ(r.err.find("the link state could not be read") != std::string::npos, unread) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Sandboxes, CliSandbox,
    ::testing::Values(
        SandboxCase{"NetlinkRefusedLinkUp", "", false, 0, "PLUGCHECK OK - Plug, echo after "},
        SandboxCase{"NetlinkRefusedCableOut", "", true, 2,
                    "PLUGCHECK CRITICAL - Socket Error or UnPlug: Network is unreachable"},
        SandboxCase{"EveryWayRefusedLinkUp", "--ioctls-too", false, 3, "PLUGCHECK UNKNOWN - Plug, echo after "},
        SandboxCase{"EveryWayRefusedCableOut", "--ioctls-too", true, 3, "PLUGCHECK UNKNOWN - Plug, echo after "}),
    [](const auto& p) { return std::string(p.param.name); });
