// The census between watches, inside the lab: hosts a, b and c on one bridge (198.51.100.0/24,
// the bridge in lab host "sw", each host's port pa, pb, pc), each running a watch with its metrics
// file. Each hears the other two and is heard by them through their census datagrams; a switch
// that drops what enters from one port makes that host unheard and lost to the others; a watch
// that stops cleanly is forgotten, not lost. And a watch beside one that checks four times less
// often never reads it as gone.
#include "CliLabSupport.h"
#include "LabError.h"
#include "LabFixture.h"
#include "NamespaceScope.h"
#include "NetnsGuard.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace clilab;

namespace {

const std::vector<std::string> kHosts = {"a", "b", "c"};

std::string AddressOf(const std::string& host)
{
    return "198.51.100." + std::to_string(host[0] - 'a' + 1);
}

// The value of one of eth0's series in a metrics file ("" when it is not there).
std::string Eth0(const std::string& prom, const std::string& name, const std::string& more = "")
{
    return Samples(prom)[name + "{interface=\"eth0\",network=\"198.51.100.0/24\"" + (more.empty() ? "" : "," + more) +
                         "}"];
}

// Whether a watch's NDJSON output has a census line of `event` about `address` ("" for none)
// that holds (`hearing`).
bool CensusLine(const std::string& output, const std::string& event, const std::string& address, bool hearing)
{
    for (const std::string& line : Lines(output)) {
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.value("type", "") == "census" && j.value("event", "") == event &&
            j.value("hearing", !hearing) == hearing &&
            (address.empty() ? j["address"].is_null() : j["address"] == address))
            return true;
    }
    return false;
}

// Host b as a crowd: `count` addresses 10.9.x.y/32 on its eth0, each sending a datagram to
// 255.255.255.255:4000 once a second from a socket bound to it, until the object goes.
class Crowd {
public:
    Crowd(lab::Lab& lab, size_t count)
    {
        std::string batch;
        for (size_t i = 0; i < count; ++i)
            batch += "addr add " + Address(i) + "/32 dev eth0\n";
        RunInHost(lab, "b", {"sh", "-c", "printf '%s' \"$0\" | ip -batch -", batch});
        const int hostFd = lab.HostFd("b");
        m_thread = std::thread([this, hostFd, count] {
            try {
                lab::NamespaceScope inside(hostFd);
                lab::RequireLabNamespace();
                std::vector<int> sockets;
                for (size_t i = 0; i < count; ++i) {
                    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                    const int on = 1;
                    sockaddr_in from{};
                    from.sin_family = AF_INET;
                    ::inet_pton(AF_INET, Address(i).c_str(), &from.sin_addr);
                    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
                        ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
                        if (fd >= 0)
                            ::close(fd);
                        break;
                    }
                    sockets.push_back(fd);
                }
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(kPort);
                to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
                std::unique_lock<std::mutex> lock(m_mutex);
                do {
                    for (const int fd : sockets)
                        m_sent += ::sendto(fd, "CROWD", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 5 ? 1 : 0;
                } while (!m_stopped.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; }));
                for (const int fd : sockets)
                    ::close(fd);
            } catch (const lab::LabError&) {
                // Sent() stays 0, which the test reports.
            }
        });
    }
    ~Crowd()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_all();
        m_thread.join();
    }
    uint64_t Sent() const { return m_sent; }

private:
    static std::string Address(size_t i) { return "10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

// A census datagram as host b's watch sends it (interval 2 s, b's address, one host heard: a),
// laid out by hand; `version` 2 makes one that carries the magic and breaks the format.
std::string CensusFromB(uint8_t version = 1)
{
    std::string d(1024, '\0');
    const unsigned char header[] = {'P', 'L', 'U', 'G', 'C', 'N', 'S', 0, version, 0, 0, 1, 0, 0, 0, 1,
                                    0, 0, 0x07, 0xd0, 198, 51, 100, 2, 24, 0, 0, 1, 198, 51, 100, 1};
    d.replace(0, sizeof header, reinterpret_cast<const char*>(header), sizeof header);
    return d;
}

// The watch's options that make the census's day run in seconds.
std::vector<std::string> Watch(const std::string& seconds, const std::string& prom)
{
    return {"--watch", seconds, "-f", "ndjson", "--textfile", prom, "--census-floor", "5", "--census-memory", "600",
            "--stale-after", "30"};
}

class CliCensus : public lab::LabFixture {
protected:
    // a, b and c on the bridge; a and b lose the veth link the lab gave them.
    void OnBridge()
    {
        lab::Lab& lab = TheLab();
        lab.LoopbackOnly("a");
        lab.AddHost("c");
        lab.AddHost("sw");
        lab.Ip("sw", {"link", "add", "br0", "type", "bridge", "stp_state", "0", "forward_delay", "0"});
        lab.Ip("sw", {"link", "set", "br0", "up"});
        for (const std::string& h : kHosts) {
            lab.Link(h, "eth0", AddressOf(h) + "/24", "sw", "p" + h, "");
            lab.Ip("sw", {"link", "set", "p" + h, "master", "br0"});
            lab.Ip(h, {"route", "add", "default", "dev", "eth0"});
        }
    }
};

TEST_F(CliCensus, HostsOnOneSegmentHearEachOtherAOneWayPortIsUnheardAndLostACleanStopIsForgotten)
{
    OnBridge();
    ScratchFolder folder;
    std::map<std::string, std::string> prom;
    std::map<std::string, std::unique_ptr<CliProcess>> watch;
    for (const std::string& h : kHosts) {
        prom[h] = folder / (h + ".prom");
        watch[h] = std::make_unique<CliProcess>(TheLab(), h.c_str(), Watch("2", prom[h]));
    }
    const auto all = [&](const std::vector<std::string>& hosts, auto holds) {
        for (const std::string& h : hosts)
            if (!holds(prom[h], h))
                return false;
        return true;
    };

    // Settled: each hears the other two, both send their census and both list it.
    ASSERT_TRUE(WaitFor([&] {
        return all(kHosts, [](const std::string& p, const std::string&) {
            return Eth0(p, "plugcheck_peers") == "2" && Eth0(p, "plugcheck_heard_by") == "2" &&
                   Eth0(p, "plugcheck_census_senders") == "2";
        });
    })) << watch["a"]->OutputSoFar();
    for (const std::string& h : kHosts) {
        EXPECT_EQ(Eth0(prom[h], "plugcheck_peers_own_network"), "2") << h;
        EXPECT_EQ(Eth0(prom[h], "plugcheck_lost_peers"), "0") << h;
        EXPECT_EQ(Eth0(prom[h], "plugcheck_link_info", "address=\"" + AddressOf(h) + "\""), "1") << h;
    }
    const std::map<std::string, std::string> s = Samples(prom["a"]);
    EXPECT_NE(s.at("plugcheck_census_datagrams_total"), "0");
    EXPECT_EQ(s.at("plugcheck_census_malformed_total"), "0");
    EXPECT_EQ(s.at("plugcheck_watch_interval_seconds"), "2");
    EXPECT_EQ(s.at("plugcheck_stale_after_seconds"), "30");
    EXPECT_EQ(watch["a"]->OutputSoFar().find("\"heard\""), std::string::npos) << "census datagrams are never listed";

    // One-way: the switch drops everything that enters from c's port. c still hears a and b;
    // nobody hears c, and a and b lose it.
    RunInHost(TheLab(), "sw", {"nft", "add", "table", "bridge", "t"});
    RunInHost(TheLab(), "sw", {"nft", "add", "chain", "bridge", "t", "f", "{ type filter hook forward priority 0; }"});
    RunInHost(TheLab(), "sw", {"nft", "add", "rule", "bridge", "t", "f", "iifname", "pc", "drop"});
    ASSERT_TRUE(WaitFor([&] {
        return Eth0(prom["c"], "plugcheck_heard_by") == "0" &&
               all({"a", "b"}, [](const std::string& p, const std::string&) {
                   return Eth0(p, "plugcheck_lost_peers") == "1" &&
                          Eth0(p, "plugcheck_lost_peer", "address=\"198.51.100.3\"") == "1" &&
                          Eth0(p, "plugcheck_peers") == "1";
               });
    })) << watch["c"]->OutputSoFar();
    EXPECT_EQ(Eth0(prom["c"], "plugcheck_peers"), "2") << "c still hears both";
    EXPECT_TRUE(WaitFor([&] { return CensusLine(watch["c"]->OutputSoFar(), "unheard", "", true); }))
        << watch["c"]->OutputSoFar();
    EXPECT_TRUE(CensusLine(watch["a"]->OutputSoFar(), "lost", "198.51.100.3", true)) << watch["a"]->OutputSoFar();
    EXPECT_EQ(Eth0(prom["c"], "plugcheck_census_senders"), "2");

    // The port mended: c is back for all.
    RunInHost(TheLab(), "sw", {"nft", "delete", "table", "bridge", "t"});
    ASSERT_TRUE(WaitFor([&] {
        return all(kHosts, [](const std::string& p, const std::string&) {
            return Eth0(p, "plugcheck_heard_by") == "2" && Eth0(p, "plugcheck_lost_peers") == "0";
        });
    }));

    // b stops cleanly: a and c forget it at once, and never count it lost.
    watch["b"]->Signal(SIGTERM);
    const CliRun stopped = watch["b"]->Wait();
    EXPECT_EQ(stopped.code, 0) << stopped.err;
    ASSERT_TRUE(WaitFor([&] {
        return all({"a", "c"}, [](const std::string& p, const std::string&) {
            return Eth0(p, "plugcheck_peers") == "1" && Eth0(p, "plugcheck_census_senders") == "1";
        });
    }));
    // Past b's keep time (6 s) and a few checks more, it is still not lost.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    for (const char* h : {"a", "c"}) {
        EXPECT_EQ(Eth0(prom[h], "plugcheck_lost_peers"), "0") << h;
        EXPECT_EQ(Eth0(prom[h], "plugcheck_peers"), "1") << h;
    }
    // What their lines told: a lost c and found it again; c was unheard and heard again; b is
    // lost to neither.
    std::map<std::string, std::string> out;
    for (const char* h : {"a", "c"}) {
        watch[h]->Signal(SIGTERM);
        const CliRun run = watch[h]->Wait();
        EXPECT_EQ(run.code, 0) << run.err;
        out[h] = run.out;
        EXPECT_FALSE(CensusLine(run.out, "lost", "198.51.100.2", true)) << h << ": b left cleanly\n" << run.out;
    }
    EXPECT_TRUE(CensusLine(out["a"], "lost", "198.51.100.3", false)) << out["a"];
    EXPECT_FALSE(CensusLine(out["a"], "unheard", "", true)) << out["a"];
    EXPECT_TRUE(CensusLine(out["c"], "unheard", "", false)) << out["c"];
    EXPECT_FALSE(CensusLine(out["c"], "lost", "198.51.100.1", true)) << out["c"];
}

// A check that is no watch hears census datagrams all through its second: it counts them and
// their senders, and lists none of them among the datagrams it heard.
TEST_F(CliCensus, AOneShotCheckCountsCensusDatagramsAndListsNone)
{
    Chatter census(TheLab(), "b", {"255.255.255.255"}, CensusFromB());
    Chatter malformed(TheLab(), "b", {"255.255.255.255"}, CensusFromB(2));
    const CliRun r = RunCli(TheLab(), "a", {"--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_GE(j.at("census_datagrams").get<int>(), 10) << "both kinds, every 20 ms";
    for (const nlohmann::json& heard : j.at("heard"))
        EXPECT_LT(heard.at("size").get<int>(), 1024) << heard;
    EXPECT_EQ(j.at("peers"), 1) << "b, by its census";
    EXPECT_EQ(j.at("peers_own_network"), 1);
    EXPECT_EQ(j.at("peers_other_networks"), 0);
    EXPECT_EQ(j.at("status"), "plug") << "a census is never an echo";
}

// A listen reports every datagram but the watches' census datagrams, which it counts.
TEST_F(CliCensus, AListenCountsCensusDatagramsAndReportsTheRest)
{
    Chatter census(TheLab(), "b", {"255.255.255.255"}, CensusFromB());
    Chatter other(TheLab(), "b", {"255.255.255.255"}, "hello");
    const CliRun r = RunCli(TheLab(), "a", {"--listen", "1", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_GE(j.at("census_datagrams").get<int>(), 10) << "every 20 ms";
    ASSERT_GE(j.at("heard_total").get<int>(), 10) << "the other datagrams, every 20 ms";
    for (const nlohmann::json& heard : j.at("heard"))
        EXPECT_EQ(heard.at("size"), 5) << heard;
}

// 1,200 senders on a's segment, more than a link's census keeps: it reads its bound (this host's
// own address taking no place) at every check, not fewer between checks, and says it overflows.
TEST_F(CliCensus, UnderMoreSendersThanItKeepsTheCensusReadsItsBoundAtEveryCheckAndOverflows)
{
    ScratchFolder folder;
    const std::string prom = folder / "a.prom";
    Crowd crowd(TheLab(), 1200);
    CliProcess a(TheLab(), "a", Watch("2", prom));
    ASSERT_TRUE(WaitFor([&] { return Eth0(prom, "plugcheck_peers") == "1024"; }))
        << Eth0(prom, "plugcheck_peers") << " sent " << crowd.Sent() << "\n" << a.OutputSoFar();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    size_t samples = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::map<std::string, std::string> s = Samples(prom);
        const auto peers = s.find("plugcheck_peers{interface=\"eth0\",network=\"198.51.100.0/24\"}");
        if (peers != s.end()) {
            EXPECT_EQ(peers->second, "1024");
            EXPECT_EQ(Eth0(prom, "plugcheck_census_overflow"), "1");
            ++samples;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_GT(samples, 20u);
    EXPECT_EQ(Eth0(prom, "plugcheck_peers_other_networks"), "1024");
    EXPECT_NE(Samples(prom)["plugcheck_peers_not_kept_total"], "0");
    a.Signal(SIGTERM);
    const CliRun run = a.Wait();
    EXPECT_EQ(run.code, 0) << run.err;
}

// a checks every 2 s (a window of 6 s, a floor of 5 s), b every 8 s: b's census says so, and a
// keeps it for three of b's intervals.
TEST_F(CliCensus, AWatchBesideOneThatChecksLessOftenNeverReadsItAsGone)
{
    ScratchFolder folder;
    const std::string fast = folder / "a.prom", slow = folder / "b.prom";
    CliProcess a(TheLab(), "a", Watch("2", fast));
    CliProcess b(TheLab(), "b", Watch("8", slow));
    ASSERT_TRUE(WaitFor([&] { return Eth0(fast, "plugcheck_census_senders") == "1"; })) << a.OutputSoFar();
    // Over two of b's intervals and more, a reads b at every check it writes.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    size_t samples = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::string peers = Eth0(fast, "plugcheck_peers");
        if (!peers.empty()) {
            EXPECT_EQ(peers, "1");
            ++samples;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_GT(samples, 40u);
    EXPECT_EQ(Eth0(fast, "plugcheck_lost_peers"), "0");
    EXPECT_EQ(Eth0(slow, "plugcheck_peers"), "1");
    a.Signal(SIGTERM);
    b.Signal(SIGTERM);
    for (CliProcess* p : {&a, &b}) {
        const CliRun run = p->Wait();
        EXPECT_EQ(run.code, 0) << run.err;
    }
}

} // namespace
