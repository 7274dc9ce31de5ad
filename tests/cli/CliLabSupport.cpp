/*
 * Runs the program and its traffic partners inside lab hosts and reads back what they leave
 * behind. A CliProcess goes through a shell line, its error text kept in a temporary file and
 * joined to its exit code and output once it has ended. Peer enters its host for each send from
 * the test's own thread, while Chatter keeps a thread there that repeats its datagrams until
 * destruction. Waits for a process, a pipe or the port are limited by kWatchdog.
 */
#include "CliLabSupport.h"

#include "LabError.h"
#include "NamespaceScope.h"
#include "NetnsGuard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace clilab {

const std::string kBindMessage = "Could not bind socket. Address and port are already in use.";

TempFile::TempFile()
{
    // A writable array, since mkstemp replaces the X's in place. The descriptor is closed at once:
    // only the path is passed on, and the file stays until the destructor unlinks it.
    char path[] = "/tmp/plugcheck-cli-test-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        throw lab::LabError("cannot make a temporary file");
    close(fd);
    m_path = path;
}

TempFile::~TempFile()
{
    unlink(m_path.c_str());
}

std::string TempFile::Text() const
{
    std::ifstream in(m_path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// After `sh -c line`, the next word becomes $0 and the rest $1 onwards. With args {"--listen",
// "1"}, a line can run "$0" "$@" and the arguments need no quoting.
std::vector<std::string> Command(const std::vector<std::string>& args, const char* line)
{
    std::vector<std::string> argv{"sh", "-c", line, PLUGCHECK_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

lab::Environment WithFiles(lab::Environment env, const std::string& err, const std::string& status)
{
    env.emplace_back("ERR", err);
    env.emplace_back("STATUS", status);
    return env;
}

} // namespace

// The initializer reads the paths of m_err and m_status, so both must be declared before m_process
// in the class.
CliProcess::CliProcess(lab::Lab& lab, const char* host, const std::vector<std::string>& args, const char* line,
                       const lab::Environment& env)
    : m_process(lab.Spawn(host, Command(args, line), WithFiles(env, m_err.Path(), m_status.Path())))
{
}

CliRun CliProcess::Wait()
{
    const int code = m_process.Wait(kWatchdog);
    return {code, m_process.Output(), m_err.Text()};
}

CliRun RunCli(lab::Lab& lab, const char* host, const std::vector<std::string>& args)
{
    return CliProcess(lab, host, args).Wait();
}

OutputPipe::OutputPipe(bool nonBlocking)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw lab::LabError("cannot make a pipe");
    m_read = ends[0];
    m_write = ends[1];
    // The test's end never blocks; the program's end is inherited (no close-on-exec), with the
    // blocking mode the case asks for.
    ::fcntl(m_read, F_SETFL, ::fcntl(m_read, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_write, F_SETFD, 0);
    // O_NONBLOCK belongs to the open pipe end, not to the descriptor number, so the program that
    // inherits it sees the mode set here.
    if (nonBlocking)
        ::fcntl(m_write, F_SETFL, ::fcntl(m_write, F_GETFL) | O_NONBLOCK);
}

OutputPipe::~OutputPipe()
{
    CloseWriteEnd();
    ::close(m_read);
}

// Call it before CloseWriteEnd(), after which the number is -1.
lab::Environment OutputPipe::Env() const
{
    return {{"PIPE", std::to_string(m_write)}};
}

// Leaves the pipe full, so the next writer blocks or gets EAGAIN. The end is non-blocking only
// meanwhile, so that the last write fails instead of hanging; the old flags return because the
// program shares them.
void OutputPipe::Fill()
{
    const int flags = ::fcntl(m_write, F_GETFL);
    ::fcntl(m_write, F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, '.');
    for (size_t size : {filler.size(), size_t{1}}) // pages, then what a part-filled page still takes
        while (::write(m_write, filler.data(), size) > 0) {
        }
    ::fcntl(m_write, F_SETFL, flags);
}

// While this copy is open, the reader gets no end of file even if the program has exited. The -1
// lets the destructor call it again harmlessly.
void OutputPipe::CloseWriteEnd()
{
    if (m_write >= 0)
        ::close(m_write);
    m_write = -1;
}

// Does a single read, so fewer than `most` bytes may come back; an empty string means end of file
// or a failed read.
std::string OutputPipe::Read(size_t most)
{
    pollfd p{m_read, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kWatchdog).count())) <= 0)
        throw lab::LabError("watchdog: nothing came through the pipe");
    std::string bytes(most, '\0');
    const ssize_t n = ::read(m_read, bytes.data(), most);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

// A failed ASSERT leaves only this function: the calling test goes on unless it checks for the
// failure itself.
void RunInHost(lab::Lab& lab, const char* host, const std::vector<std::string>& argv)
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

bool PortBound(uint16_t port)
{
    // thread-self, because a network namespace is entered per thread; /proc/net would show the
    // main thread's sockets.
    std::ifstream in("/proc/thread-self/net/udp");
    std::string line;
    char local[16];
    // Port 4000 gives ":0FA0 ". In a table row the local port's colon stands at column 15 and the
    // remote one's at 29, so the limit of 24 accepts local ports only.
    std::snprintf(local, sizeof local, ":%04X ", port);
    while (std::getline(in, line))
        if (line.find(local) != std::string::npos && line.find(local) < 24)
            return true;
    return false;
}

// Any IPv4 UDP socket on the port in that host ends the wait, a Peer's included.
void WaitUntilBound(lab::Lab& lab, const char* host)
{
    const auto limit = std::chrono::steady_clock::now() + kWatchdog;
    while (!lab.RunIn(host, [] { return PortBound(kPort); })) {
        if (std::chrono::steady_clock::now() > limit)
            throw lab::LabError("watchdog: port 4000 was never bound");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A socket stays in the namespace it was opened in, hence opening and binding inside the host.
Peer::Peer(lab::Lab& lab, const char* host) : m_lab(lab), m_host(host)
{
    m_lab.RunIn(m_host, [&] {
        udp::SocketError error;
        m_socket = udp::OpenUdpSocket(error);
        if (!m_socket || (error = m_socket->Bind("", kPort)))
            throw lab::LabError("peer: " + error.message);
    });
}

void Peer::Broadcast(const std::string& bytes)
{
    m_lab.RunIn(m_host, [&] {
        lab::RequireLabNamespace();
        size_t sent = 0;
        udp::SocketError error = m_socket->SetBroadcast(true);
        if (!error)
            error = m_socket->SendTo(bytes.data(), bytes.size(), udp::kLimitedBroadcast, kPort, sent);
        if (error || sent != bytes.size())
            throw lab::LabError("peer: cannot broadcast: " + error.message);
    });
}

void Peer::SendToA(const std::string& bytes)
{
    m_lab.RunIn(m_host, [&] {
        lab::RequireLabNamespace();
        size_t sent = 0;
        const udp::SocketError error =
            m_socket->SendTo(bytes.data(), bytes.size(), lab::Lab::Address("a"), kPort, sent);
        if (error || sent != bytes.size())
            throw lab::LabError("peer: cannot send: " + error.message);
    });
}

// Drains what has arrived until ReceiveFrom reports an error. An address appears once per
// datagram, and those of 1024 bytes or more, the size of a census datagram, are left out.
std::vector<std::string> Peer::Senders()
{
    std::vector<std::string> senders;
    char buffer[65536];
    udp::Datagram d;
    while (!m_socket->ReceiveFrom(buffer, sizeof buffer, d))
        if (d.size < 1024)
            senders.push_back(d.peerIp);
    return senders;
}

Chatter::Chatter(lab::Lab& lab, const char* host, std::vector<std::string> addresses, std::string bytes,
                 std::chrono::milliseconds gap)
{
    const int hostFd = lab.HostFd(host);
    m_thread = std::thread([this, hostFd, addresses = std::move(addresses), bytes = std::move(bytes), gap] {
        try {
            lab::NamespaceScope inside(hostFd);
            lab::RequireLabNamespace();
            udp::SocketError error;
            auto socket = udp::OpenUdpSocket(error);
            if (!socket || socket->SetBroadcast(true))
                return;
            while (!m_stop) {
                for (const std::string& address : addresses) {
                    size_t sent = 0;
                    if (!socket->SendTo(bytes.data(), bytes.size(), address, kPort, sent))
                        ++m_sent;
                }
                std::this_thread::sleep_for(gap);
            }
        } catch (const lab::LabError&) {
            // Sent() stays 0, which the test reports.
        }
    });
}

// The flag is read once per round, so the join can take a gap and a round of sends.
Chatter::~Chatter()
{
    m_stop = true;
    m_thread.join();
}

// Five bytes: the terminal's clear-screen sequence and a bell. On a computer with a five-letter
// name a '!' makes it six, so the lengths never match.
std::string Hostile()
{
    std::string bytes = "\x1b[2J\x07";
    if (bytes.size() == ComputerName().size())
        bytes += '!';
    return bytes;
}

// Newline is the one control byte allowed; tabs, carriage returns and any non-ASCII byte count as
// control bytes.
bool HasControlBytes(const std::string& text)
{
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || static_cast<unsigned char>(c) >= 0x7f)
            return true;
    return false;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void ExpectTakenWithoutAWatch(const std::string& err)
{
    const std::vector<std::string> lines = Lines(err);
    ASSERT_EQ(lines.size(), 2u) << err;
    EXPECT_EQ(lines[0], "plugcheck-cli: " + kBindMessage);
    EXPECT_EQ(lines[1].rfind("plugcheck-cli: no watch answers at /run/plugcheck/watch-", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("another program holds port 4000"), std::string::npos) << lines[1];
}

} // namespace clilab

namespace clilab {

// Splits at the last space, as label values may hold spaces: `x{l="a b"} 2` gives key `x{l="a b"}`
// and value "2". A file that cannot be opened gives an empty map, so callers can poll before the
// first write.
std::map<std::string, std::string> Samples(const std::string& path)
{
    std::map<std::string, std::string> samples;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            samples[line.substr(0, line.rfind(' '))] = line.substr(line.rfind(' ') + 1);
    return samples;
}

} // namespace clilab
