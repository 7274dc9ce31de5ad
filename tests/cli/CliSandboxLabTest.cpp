// plugcheck-cli in a sandbox that refuses netlink (tests/lab's refuse-netlink): the carrier is
// still read through the interface ioctls, so a pulled cable is still CRITICAL; only with those
// refused as well is the link state unread, and then a Plug is UNKNOWN, never OK.
#include "CliLabSupport.h"
#include "CliTwoLinks.h"
#include "LabFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
                    "PLUGCHECK CRITICAL - Socket Error or UnPlug: the interface has no carrier (cable out?)"},
        SandboxCase{"EveryWayRefusedLinkUp", "--ioctls-too", false, 3, "PLUGCHECK UNKNOWN - Plug, echo after "},
        SandboxCase{"EveryWayRefusedCableOut", "--ioctls-too", true, 3, "PLUGCHECK UNKNOWN - Plug, echo after "}),
    [](const auto& p) { return std::string(p.param.name); });

namespace {

// -I and -A in the same sandboxes, on a host with two links (CliTwoLinks.h): with netlink refused
// the interfaces are still listed and their carriers read, so a pulled cable is CRITICAL; with
// every way refused no link can be told from another, and the check is UNKNOWN.
struct LinksSandboxCase {
    const char* name;
    const char* refuse; // refuse-netlink's option, or ""
    std::vector<std::string> args;
    const char* pulled; // a's interface whose cable is pulled, or nullptr
    bool addressGone;   // and its address removed with the cable, as systemd-networkd does
    int code;
    const char* linePrefix;
    std::vector<std::string> named; // what else the line says (each link, by name)
};

void PrintTo(const LinksSandboxCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliLinksSandbox : public CliTwoLinks, public ::testing::WithParamInterface<LinksSandboxCase> {};

} // namespace

TEST_P(CliLinksSandbox, EachLinksCarrierIsReadOrTheStateIsUnknown)
{
    const LinksSandboxCase& c = GetParam();
    if (c.pulled)
        CableOut(c.pulled);
    if (c.addressGone)
        TheLab().Ip("a", {"address", "flush", "dev", c.pulled});
    const std::string line =
        std::string("exec '") + PLUGCHECK_REFUSE_NETLINK + "' " + c.refuse + " \"$0\" \"$@\" 2>\"$ERR\"";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "nagios"});
    const CliRun r = CliProcess(TheLab(), "a", args, line.c_str()).Wait();
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(r.out.rfind(c.linePrefix, 0), 0u) << r.out;
    EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
    for (const std::string& text : c.named)
        EXPECT_NE(r.out.find(text), std::string::npos) << "no '" << text << "' in " << r.out;
    EXPECT_EQ(r.out.find("lo:"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Sandboxes, CliLinksSandbox,
    ::testing::Values(
        LinksSandboxCase{"NetlinkRefusedNamedCableOut", "", {"-I", "eth1"}, "eth1", false, 2,
                         "PLUGCHECK CRITICAL - eth1: Socket Error or UnPlug: the interface has no carrier", {}},
        LinksSandboxCase{"NetlinkRefusedNamedCableOutAddressGone", "", {"-I", "eth1"}, "eth1", true, 2,
                         "PLUGCHECK CRITICAL - eth1: Socket Error or UnPlug: the interface has no carrier", {}},
        LinksSandboxCase{"NetlinkRefusedNamedOtherCableOut", "", {"-I", "eth1"}, "eth0", false, 0,
                         "PLUGCHECK OK - eth1: Plug, echo after ", {}},
        LinksSandboxCase{"NetlinkRefusedAllOneCableOut", "", {"-A"}, "eth0", false, 2,
                         "PLUGCHECK CRITICAL - eth0: Socket Error or UnPlug: the interface has no carrier",
                         {"; eth1: Plug, echo after ", "'eth0 peers'=", "'eth1 echo'="}},
        LinksSandboxCase{"NetlinkRefusedAllLinksUp", "", {"-A"}, nullptr, false, 0, "PLUGCHECK OK - ",
                         {"eth0: Plug, echo after ", "eth1: Plug, echo after "}},
        LinksSandboxCase{"EveryWayRefusedNamed", "--ioctls-too", {"-I", "eth0"}, nullptr, false, 3, "PLUGCHECK UNKNOWN - ",
                         {"could not be listed"}},
        LinksSandboxCase{"EveryWayRefusedNamedCableOut", "--ioctls-too", {"-I", "eth0"}, "eth0", false, 3,
                         "PLUGCHECK UNKNOWN - ", {"could not be listed"}},
        LinksSandboxCase{"EveryWayRefusedAll", "--ioctls-too", {"-A"}, nullptr, false, 3, "PLUGCHECK UNKNOWN - ",
                         {"could not be listed"}}),
    [](const auto& p) { return std::string(p.param.name); });
