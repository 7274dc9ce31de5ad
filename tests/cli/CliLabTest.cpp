// plugcheck-cli as a script meets it, inside the lab: host a runs the program, host b is a peer
// on the same segment.
#include "LabFixture.h"
#include "LabError.h"
#include "NetnsGuard.h"
#include "udp/UdpSocket.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using lab::Lab;
using lab::LabFixture;
using nlohmann::json;

namespace {

constexpr uint16_t kPort = 4000;
constexpr auto kWatchdog = std::chrono::seconds(60);

struct CliRun {
    int code;
    std::string out;
    std::string err;
};

// A file for a child's standard error, removed with the object.
class TempFile {
public:
    TempFile()
    {
        char path[] = "/tmp/plugcheck-cli-test-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            throw lab::LabError("cannot make a temporary file");
        close(fd);
        m_path = path;
    }
    ~TempFile() { unlink(m_path.c_str()); }
    const std::string& Path() const { return m_path; }
    std::string Text() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string m_path;
};

// plugcheck-cli with `args`, started inside `host`; its standard error goes to a file of its own.
class CliProcess {
public:
    CliProcess(Lab& lab, const char* host, const std::vector<std::string>& args)
        : m_process(lab.Spawn(host, Command(args), {{"PLUGCHECK_CLI_STDERR", m_err.Path()}}))
    {
    }
    CliRun Wait()
    {
        const int code = m_process.Wait(kWatchdog);
        return {code, m_process.Output(), m_err.Text()};
    }
    std::string OutputSoFar() const { return m_process.Output(); }
    void Signal(int signal) { m_process.Signal(signal); }

private:
    static std::vector<std::string> Command(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>\"$PLUGCHECK_CLI_STDERR\"", PLUGCHECK_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    TempFile m_err;
    lab::LabProcess m_process;
};

CliRun RunCli(Lab& lab, const char* host, const std::vector<std::string>& args = {})
{
    return CliProcess(lab, host, args).Wait();
}

// Runs a command inside a host (iproute2, nftables) and fails the test when it fails.
void RunInHost(Lab& lab, const char* host, const std::vector<std::string>& argv)
{
    lab::LabProcess p = lab.Spawn(host, argv);
    ASSERT_EQ(p.Wait(kWatchdog), 0) << p.CommandLine() << ":\n" << p.Output();
}

std::string ComputerName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// Whether a socket of the calling thread's namespace holds UDP port `port` (read from /proc,
// so that looking never takes the port itself).
bool PortBound(uint16_t port)
{
    std::ifstream in("/proc/thread-self/net/udp");
    std::string line;
    char local[16];
    std::snprintf(local, sizeof local, ":%04X ", port);
    while (std::getline(in, line))
        if (line.find(local) != std::string::npos && line.find(local) < 24)
            return true;
    return false;
}

// Waits until the program in `host` has bound port 4000 (a watchdog, not a timing claim).
void WaitUntilBound(Lab& lab, const char* host)
{
    const auto limit = std::chrono::steady_clock::now() + kWatchdog;
    while (!lab.RunIn(host, [] { return PortBound(kPort); })) {
        if (std::chrono::steady_clock::now() > limit)
            throw lab::LabError("watchdog: port 4000 was never bound");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Host b as a peer: a socket bound to port 4000 on all of b's addresses, as a copy of the
// program has it. It can send a probe to the segment and tell what reached it.
class Peer {
public:
    explicit Peer(Lab& lab) : m_lab(lab)
    {
        m_lab.RunIn("b", [&] {
            udp::SocketError error;
            m_socket = udp::OpenUdpSocket(error);
            if (!m_socket || (error = m_socket->Bind("", kPort)))
                throw lab::LabError("peer: " + error.message);
        });
    }
    // Broadcasts `bytes` to port 4000, as a probe goes out.
    void Broadcast(const std::string& bytes)
    {
        m_lab.RunIn("b", [&] {
            lab::RequireLabNamespace();
            size_t sent = 0;
            udp::SocketError error = m_socket->SetBroadcast(true);
            if (!error)
                error = m_socket->SendTo(bytes.data(), bytes.size(), udp::kLimitedBroadcast, kPort, sent);
            if (error || sent != bytes.size())
                throw lab::LabError("peer: cannot broadcast: " + error.message);
        });
    }
    // The senders of every datagram that has reached the peer so far.
    std::vector<std::string> Senders()
    {
        std::vector<std::string> senders;
        char buffer[65536];
        udp::Datagram d;
        while (!m_socket->ReceiveFrom(buffer, sizeof buffer, d))
            senders.push_back(d.peerIp);
        return senders;
    }

private:
    Lab& m_lab;
    std::unique_ptr<udp::IUdpSocket> m_socket;
};

const std::string kBindMessage = "Could not bind socket. Address and port are already in use.";

// A datagram that a hostile peer might send: a terminal escape sequence (clear the screen, ring
// the bell), never as long as the name, so that it does not count as the echo.
std::string Hostile()
{
    std::string bytes = "\x1b[2J\x07";
    if (bytes.size() == ComputerName().size())
        bytes += '!';
    return bytes;
}

bool HasControlBytes(const std::string& text)
{
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || static_cast<unsigned char>(c) >= 0x7f)
            return true;
    return false;
}

} // namespace

using CliLab = LabFixture;

TEST_F(CliLab, OnAWorkingLinkItPrintsPlugAndExits0)
{
    const CliRun r = RunCli(TheLab(), "a");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Plug\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliLab, WhenTheHostDropsWhatComesToPort4000ItPrintsNoEchoAndExits1)
{
    RunInHost(TheLab(), "a", {"nft", "add table inet lab; add chain inet lab input { type filter hook input priority 0; };"
                               " add rule inet lab input udp dport 4000 drop"});
    const CliRun r = RunCli(TheLab(), "a", {"--json"});
    EXPECT_EQ(r.code, 1);
    const json j = json::parse(r.out);
    EXPECT_EQ(j.at("verdict"), "No echo");
    EXPECT_EQ(j.at("exit_code"), 1);
    EXPECT_TRUE(j.at("heard").empty());
    EXPECT_TRUE(j.at("error").is_null());
    EXPECT_NE(r.err.find("no echo"), std::string::npos) << "the reason on stderr as well";
    const CliRun plain = RunCli(TheLab(), "a");
    EXPECT_EQ(plain.code, 1);
    EXPECT_EQ(plain.out, "No echo\n");
    EXPECT_EQ(plain.err, "plugcheck-cli: no echo: nothing of the probe's length came back within the second\n");
}

struct NoLinkCase {
    const char* what;
    void (Lab::*fault)(std::string_view);
};

void PrintTo(const NoLinkCase& c, std::ostream* os)
{
    *os << c.what;
}

class CliNoLink : public LabFixture, public ::testing::WithParamInterface<NoLinkCase> {};

TEST_P(CliNoLink, TheProbeCannotBeSentSoItGivesTheSystemsReasonAndExits2)
{
    (TheLab().*GetParam().fault)("a");
    const CliRun r = RunCli(TheLab(), "a");
    EXPECT_EQ(r.code, 2);
    const std::string prefix = "Socket Error or UnPlug: ";
    ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    EXPECT_GT(r.out.size(), prefix.size() + 1) << "the reason is missing";
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
    EXPECT_EQ(r.err, "plugcheck-cli: the probe could not be sent: " + r.out.substr(prefix.size()));

    const json j = json::parse(RunCli(TheLab(), "a", {"--json"}).out);
    EXPECT_EQ(j.at("verdict"), "Socket Error or UnPlug");
    EXPECT_EQ(j.at("exit_code"), 2);
    EXPECT_EQ(prefix + j.at("error").get<std::string>() + "\n", r.out);
}

INSTANTIATE_TEST_SUITE_P(Faults, CliNoLink,
                         ::testing::Values(NoLinkCase{"LoopbackOnly", &Lab::LoopbackOnly},
                                           NoLinkCase{"CableOut", &Lab::Unplug}),
                         [](const auto& test) { return std::string(test.param.what); });

TEST_F(CliLab, WhenPort4000IsTakenItGivesTheBindMessageAndExits3)
{
    std::unique_ptr<udp::IUdpSocket> holder = TheLab().RunIn("a", [] {
        udp::SocketError error;
        auto socket = udp::OpenUdpSocket(error);
        if (!socket || (error = socket->Bind("", kPort)))
            throw lab::LabError("cannot take the port: " + error.message);
        return socket;
    });
    const CliRun r = RunCli(TheLab(), "a");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "") << "no verdict";
    EXPECT_EQ(r.err, "plugcheck-cli: " + kBindMessage + "\n");

    const CliRun listen = RunCli(TheLab(), "a", {"--listen", "1"});
    EXPECT_EQ(listen.code, 3);
    EXPECT_EQ(listen.err, "plugcheck-cli: " + kBindMessage + "\n");

    const CliRun asJson = RunCli(TheLab(), "a", {"--json"});
    EXPECT_EQ(asJson.code, 3);
    const json j = json::parse(asJson.out);
    EXPECT_EQ(j.at("verdict"), "Could not start");
    EXPECT_EQ(j.at("error"), kBindMessage);
}

TEST_F(CliLab, JsonListsEveryDatagramHeardWithAPeersProbeAndEscapedControlBytes)
{
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--json"});
    WaitUntilBound(TheLab(), "a");
    b.Broadcast(ComputerName()); // b's own probe: the same name, so it counts as well
    b.Broadcast(Hostile());
    const CliRun r = a.Wait();

    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(HasControlBytes(r.out)) << r.out;
    const json j = json::parse(r.out);
    EXPECT_EQ(j.at("verdict"), "Plug");
    EXPECT_EQ(j.at("computer_name"), ComputerName());
    EXPECT_GE(j.at("elapsed_ms").get<double>(), 1000.0) << "without --early the check waits its whole second";
    EXPECT_EQ(j.at("exit_code"), 0);
    EXPECT_TRUE(j.at("error").is_null());

    const json& heard = j.at("heard");
    const std::string name = ComputerName();
    auto find = [&](const std::string& address, const std::string& text) -> json {
        for (const json& d : heard)
            if (d.at("address") == address && d.at("text") == text)
                return d;
        ADD_FAILURE() << "nothing from " << address << " with text " << text << " in " << heard.dump();
        return json::object();
    };
    const json own = find(Lab::Address("a"), name);
    EXPECT_EQ(own.value("port", 0), kPort);
    EXPECT_EQ(own.value("echo", false), true);
    const json peer = find(Lab::Address("b"), name);
    EXPECT_EQ(peer.value("port", 0), kPort);
    EXPECT_EQ(peer.value("size", 0u), name.size());
    EXPECT_EQ(peer.value("echo", false), true) << "any datagram of the name's length counts";
    const std::string hostileText = "\\x1b[2J\\x07" + std::string(Hostile().size() - 5, '!');
    const json hostile = find(Lab::Address("b"), hostileText);
    EXPECT_EQ(hostile.value("size", 0u), Hostile().size());
    EXPECT_EQ(hostile.value("echo", true), false);
    EXPECT_EQ(heard.size(), 3u) << heard.dump();
}

TEST_F(CliLab, ListenHearsHostBsProbeSendsNothingAndPrintsNoControlBytes)
{
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--listen", "2"});
    WaitUntilBound(TheLab(), "a");
    b.Broadcast("BRAVO");
    b.Broadcast("\x1b]0;owned\x07");
    const CliRun r = a.Wait();

    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "198.51.100.2:4000 5 bytes: BRAVO\n"
                     "198.51.100.2:4000 10 bytes: \\x1b]0;owned\\x07\n");
    for (const std::string& sender : TheLab().RunIn("b", [&] { return b.Senders(); }))
        EXPECT_NE(sender, Lab::Address("a")) << "--listen sent something";
}

TEST_F(CliLab, ListenAsJsonGivesOneObjectWithWhatWasHeard)
{
    Peer b(TheLab());
    CliProcess a(TheLab(), "a", {"--listen=1.5", "--json"});
    WaitUntilBound(TheLab(), "a");
    b.Broadcast("BRAVO");
    const CliRun r = a.Wait();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(json::parse(r.out), json::parse(R"({"listen_seconds":1.5,"exit_code":0,"error":null,
        "heard":[{"address":"198.51.100.2","port":4000,"size":5,"text":"BRAVO"}]})"));
}

TEST_F(CliLab, EarlyAnswersBeforeTheSecondIsUpAndTheWindowsCheckDoesNot)
{
    const CliRun early = RunCli(TheLab(), "a", {"--early", "--json"});
    ASSERT_EQ(early.code, 0) << early.out << early.err;
    const json e = json::parse(early.out);
    EXPECT_EQ(e.at("verdict"), "Plug");
    EXPECT_LT(e.at("elapsed_ms").get<double>(), 1000.0);

    const json full = json::parse(RunCli(TheLab(), "a", {"--json"}).out);
    EXPECT_EQ(full.at("verdict"), "Plug");
    EXPECT_GE(full.at("elapsed_ms").get<double>(), 1000.0);
    EXPECT_LT(e.at("elapsed_ms").get<double>(), full.at("elapsed_ms").get<double>());
}

TEST_F(CliLab, ItAndARunningCopyExcludeEachOtherWithTheBindMessage)
{
    // A running copy holds the port for as long as it runs: a listener stands in for it.
    CliProcess first(TheLab(), "a", {"--listen", "3"});
    WaitUntilBound(TheLab(), "a");
    const CliRun second = RunCli(TheLab(), "a", {"--early"});
    EXPECT_EQ(second.code, 3);
    EXPECT_EQ(second.err, "plugcheck-cli: " + kBindMessage + "\n");
    EXPECT_EQ(first.Wait().code, 0) << "the first copy goes on";
}

TEST_F(CliLab, AnInterruptEndsListeningFreesThePortAndStillReportsWhatWasHeard)
{
    Peer b(TheLab());
    {
        CliProcess a(TheLab(), "a", {"--listen", "3600"});
        WaitUntilBound(TheLab(), "a");
        b.Broadcast("BRAVO");
        const std::string line = "198.51.100.2:4000 5 bytes: BRAVO\n";
        const auto limit = std::chrono::steady_clock::now() + kWatchdog;
        while (a.OutputSoFar() != line && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        a.Signal(SIGINT);
        const CliRun r = a.Wait(); // its watchdog is far below the hour asked for
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, line);
        EXPECT_FALSE(TheLab().RunIn("a", [] { return PortBound(kPort); })) << "the port is free once it has ended";
    }
    CliProcess a(TheLab(), "a", {"--listen", "3600", "--json"});
    WaitUntilBound(TheLab(), "a");
    a.Signal(SIGTERM);
    const CliRun r = a.Wait();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(json::parse(r.out), json::parse(R"({"listen_seconds":3600,"exit_code":0,"error":null,"heard":[]})"));
}
