/*
 * Compares what the lab promises with what the kernel reports: interfaces from getifaddrs(),
 * inodes of namespace files and names under /run/netns. The fixture's tests get a new lab each and
 * look inside a host with a function passed to RunIn() or a process from Spawn(). The last test
 * builds its lab itself, because it must look again after the lab is destroyed.
 */
#include "Lab.h"

#include "LabFixture.h"
#include "NetnsGuard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

using lab::Lab;
using lab::LabError;
using lab::LabFixture;

namespace {

struct Interface {
    unsigned flags = 0;
    std::string ipv4;
};

// The calling thread's interfaces by name, as getifaddrs() sees them.
std::map<std::string, Interface> Interfaces()
{
    std::map<std::string, Interface> result;
    ifaddrs* list = nullptr;
    // The empty map makes a failure visible, since the tests check its size or use at(), which
    // throws for a missing name.
    if (getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs() lists an interface once per address, so "lo" can come up for its link, IPv4
        // and IPv6 entries; the map folds these into one. With several IPv4 addresses the last one
        // listed stays.
        Interface& entry = result[i->ifa_name];
        entry.flags = i->ifa_flags;
        // ifa_addr is null for an entry without an address.
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            entry.ipv4 = text;
        }
    }
    freeifaddrs(list);
    return result;
}

// Descriptors opened on the same namespace give the same inode, so comparing inodes tells whether
// two of them mean the same one.
ino_t InodeOf(int fd)
{
    struct stat st {};
    fstat(fd, &st);
    return st.st_ino;
}

bool HostExists(const std::string& ns)
{
    // `ip netns` keeps a file here for each namespace it has named.
    return std::filesystem::exists("/run/netns/" + ns);
}

} // namespace

TEST_F(LabFixture, HostsHaveLoopbackAndTheirAddressOnAWorkingLink)
{
    for (const char* host : {"a", "b"}) {
        SCOPED_TRACE(host);
        const auto interfaces = TheLab().RunIn(host, [] { return Interfaces(); });
        // Fatal, so that the lookups below run only with the expected number of interfaces.
        ASSERT_EQ(interfaces.size(), 2u) << "loopback and the link, nothing else";
        EXPECT_EQ(interfaces.at("lo").ipv4, "127.0.0.1");
        EXPECT_TRUE(interfaces.at("lo").flags & IFF_UP);
        EXPECT_EQ(interfaces.at(Lab::kInterface).ipv4, Lab::Address(host));
        // IFF_UP says only that the interface was switched on; IFF_LOWER_UP also needs a carrier
        // from the other end.
        EXPECT_TRUE(interfaces.at(Lab::kInterface).flags & IFF_LOWER_UP);
    }
}

TEST_F(LabFixture, GuardRefusesOutsideAndPassesInsideAHost)
{
    EXPECT_THROW(lab::RequireLabNamespace(), LabError) << "the test thread starts in the machine's namespace";
    // A network namespace belongs to a thread, hence thread-self and not self.
    const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(own, 0);
    EXPECT_THROW(lab::RequireLabNamespace(own), LabError);
    close(own);

    EXPECT_NO_THROW(TheLab().RunIn("a", [] { lab::RequireLabNamespace(); }));
    EXPECT_NO_THROW(lab::RequireLabNamespace(TheLab().HostFd("b")));
    // Had RunIn() left the thread in "a", the guard would pass here as it did inside the host.
    EXPECT_THROW(lab::RequireLabNamespace(), LabError) << "RunIn must bring the thread back";
}

TEST_F(LabFixture, RunInEntersTheHostAndReturnsItsResult)
{
    const auto inside = TheLab().RunIn("b", [] {
        struct stat st {};
        stat("/proc/thread-self/ns/net", &st);
        return st.st_ino;
    });
    EXPECT_EQ(inside, InodeOf(TheLab().HostFd("b")));
    // Rules out that both hosts share one namespace, which the check above would not notice.
    EXPECT_NE(inside, InodeOf(TheLab().HostFd("a")));
}

TEST_F(LabFixture, UnplugTakesTheCarrierAwayAndPlugBringsItBack)
{
    TheLab().Unplug("a");
    auto a = TheLab().RunIn("a", [] { return Interfaces(); });
    EXPECT_TRUE(a.at(Lab::kInterface).flags & IFF_UP) << "the host's own end stays up";
    EXPECT_FALSE(a.at(Lab::kInterface).flags & IFF_LOWER_UP) << "NO-CARRIER";
    EXPECT_EQ(a.at(Lab::kInterface).ipv4, Lab::Address("a")) << "the address stays";

    TheLab().Plug("a");
    // The map is a snapshot, so the interfaces must be read again after the change.
    a = TheLab().RunIn("a", [] { return Interfaces(); });
    EXPECT_TRUE(a.at(Lab::kInterface).flags & IFF_LOWER_UP);
}

TEST_F(LabFixture, LoopbackOnlyLeavesNothingButLoopback)
{
    TheLab().LoopbackOnly("a");
    const auto a = TheLab().RunIn("a", [] { return Interfaces(); });
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a.begin()->first, "lo");
}

TEST_F(LabFixture, SpawnRunsInsideTheHostWithTheGivenEnvironment)
{
    // The single command line checks three things: readlink prints the namespace as "net:[inode]",
    // the child's own shell expands the variable, and 3 is an exit code that a failed start, which
    // gives 127, cannot produce.
    auto child = TheLab().Spawn("a", {"sh", "-c", "readlink /proc/self/ns/net; echo \"$LAB_PROBE\"; exit 3"},
                                {{"LAB_PROBE", "probe value"}});
    EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 3);
    EXPECT_EQ(child.Output(), "net:[" + std::to_string(InodeOf(TheLab().HostFd("a"))) + "]\nprobe value\n");
}

TEST_F(LabFixture, SpawnKillsAProcessThatOutlivesItsWait)
{
    auto child = TheLab().Spawn("b", {"sleep", "60"});
    EXPECT_THROW(child.Wait(std::chrono::milliseconds(200)), LabError);
    ASSERT_TRUE(child.ExitCode().has_value()) << "killed and reaped";
    // SIGKILL is 9, so the code is 137.
    EXPECT_EQ(*child.ExitCode(), 128 + SIGKILL);
}

TEST_F(LabFixture, UnknownHostsAreRefused)
{
    EXPECT_THROW(TheLab().RunIn("c", [] {}), LabError);
    EXPECT_THROW(TheLab().Unplug("c"), LabError);
    EXPECT_THROW(TheLab().Spawn("", {"true"}), LabError);
}

TEST(LabLifetime, NamespacesAreGoneWhenTheLabIsAndStaleOnesAreRemoved)
{
    if (const auto why = Lab::Unavailable())
        GTEST_SKIP() << *why;
    // A lab left behind by a test process that died: its owner's pid no longer exists.
    const pid_t dead = fork();
    // _exit() ends the child without running the exit handlers and flushing the buffers it
    // inherited from the test program.
    if (dead == 0)
        _exit(0);
    ASSERT_GT(dead, 0);
    // Until it is reaped, the ended child still holds its pid and would not count as gone.
    waitpid(dead, nullptr, 0);
    // One namespace is enough, and one `ip netns add` is atomic for test processes running in
    // parallel, whose new labs may clear it as well.
    const std::string stale = "pc" + std::to_string(dead) + "x1-a";
    ASSERT_EQ(system(("ip netns add " + stale).c_str()), 0);

    // The names are kept outside the block because the lab that gives them ends with it.
    std::string a, b;
    {
        Lab lab;
        a = lab.Namespace("a");
        b = lab.Namespace("b");
        EXPECT_TRUE(HostExists(a));
        EXPECT_TRUE(HostExists(b));
        EXPECT_FALSE(HostExists(stale)) << "a new lab clears stale ones";
    }
    EXPECT_FALSE(HostExists(a));
    EXPECT_FALSE(HostExists(b));
}
