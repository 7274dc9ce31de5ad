#pragma once
// plugcheck-cli as a script meets it, inside the lab: the program started in host a through a
// shell line of the test's choosing (redirections, pipes, nohup), and host b as a peer.
#include "Lab.h"
#include "udp/UdpSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace clilab {

constexpr uint16_t kPort = 4000;
constexpr auto kWatchdog = std::chrono::seconds(60);
extern const std::string kBindMessage;

// The standard error of a check or listen that found port 4000 held by a program that is not a
// watch: the bind message, then why no watch was asked.
void ExpectTakenWithoutAWatch(const std::string& err);

struct CliRun {
    int code;        // of the shell line: the program's own, when the line ends in exec
    std::string out; // what reached the lab's output file (the line's standard output)
    std::string err; // the program's standard error
};

// A file for a child to write, removed with the object.
class TempFile {
public:
    TempFile();
    ~TempFile();
    const std::string& Path() const { return m_path; }
    std::string Text() const;

private:
    std::string m_path;
};

// Runs plugcheck-cli with `args` inside `host` through `sh -c line`, where the line names the
// program as "$0", its arguments as "$@", its stderr file as "$ERR" and a spare file as
// "$STATUS". The default line: exec "$0" "$@" 2>"$ERR".
class CliProcess {
public:
    static constexpr const char* kPlainLine = "exec \"$0\" \"$@\" 2>\"$ERR\"";

    // `env` adds variables for the line (OutputPipe's "PIPE").
    CliProcess(lab::Lab& lab, const char* host, const std::vector<std::string>& args, const char* line = kPlainLine,
               const lab::Environment& env = {});
    CliRun Wait();
    std::string OutputSoFar() const { return m_process.Output(); }
    void Signal(int signal) { m_process.Signal(signal); }
    std::string Status() const { return m_status.Text(); } // what the line wrote to "$STATUS"

private:
    TempFile m_err, m_status;
    lab::LabProcess m_process;
};

CliRun RunCli(lab::Lab& lab, const char* host, const std::vector<std::string>& args = {});

// A pipe for the program's standard output (and error), which the test reads at its own pace or
// not at all. The program gets its write end by inheritance: a line names it as "$PIPE"
// (exec "$0" "$@" >&"$PIPE"), with Env(); once the program has started, CloseWriteEnd() leaves
// the program the only writer, so that the test reads the end when the program has gone.
class OutputPipe {
public:
    // `nonBlocking`: the write end the program inherits has O_NONBLOCK set, as a caller may leave it.
    explicit OutputPipe(bool nonBlocking = false);
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    lab::Environment Env() const;
    // Fills the pipe up, so that the program's first write finds it full (a reader that stopped
    // long ago).
    void Fill();
    void CloseWriteEnd();
    // Waits (at most the watchdog) for bytes and reads up to `most` of them; "" at the end, when
    // the program has gone.
    std::string Read(size_t most);

private:
    int m_read = -1;
    int m_write = -1;
};

// Runs a command inside a host (iproute2, nftables) and fails the test when it fails.
void RunInHost(lab::Lab& lab, const char* host, const std::vector<std::string>& argv);

std::string ComputerName();

// Whether a socket of the calling thread's namespace holds UDP port `port` (read from /proc,
// so that looking never takes the port itself).
bool PortBound(uint16_t port);

// Waits until the program in `host` has bound port 4000 (a watchdog, not a timing claim).
void WaitUntilBound(lab::Lab& lab, const char* host);

// Waits until `done()` holds, failing the test at the watchdog.
template <class F>
bool WaitFor(F&& done)
{
    const auto limit = std::chrono::steady_clock::now() + kWatchdog;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Host b (or another host) as a peer: a socket bound to port 4000 on all of its addresses, as a
// copy of the program has it. It can send a probe to the segment and tell what reached it.
class Peer {
public:
    explicit Peer(lab::Lab& lab, const char* host = "b");
    // Broadcasts `bytes` to port 4000, as a probe goes out.
    void Broadcast(const std::string& bytes);
    // Sends `bytes` to host a's port 4000 (host b's peer only: a's address on their link).
    void SendToA(const std::string& bytes);
    // The senders of every probe-sized datagram that has reached the peer so far: a watch's
    // census datagrams (1024 bytes or more, sent between its checks) are read and left out.
    std::vector<std::string> Senders();

private:
    lab::Lab& m_lab;
    const char* m_host;
    std::unique_ptr<udp::IUdpSocket> m_socket;
};

// `host` sending `bytes` to port 4000 of each of `addresses` (a broadcast address among them),
// one round every `gap`, from a thread of its own, until the object goes: datagrams that arrive
// all through a check, not only at its start.
class Chatter {
public:
    Chatter(lab::Lab& lab, const char* host, std::vector<std::string> addresses, std::string bytes,
            std::chrono::milliseconds gap = std::chrono::milliseconds(20));
    ~Chatter();
    uint64_t Sent() const { return m_sent; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

// Host b sending to host a's port 4000 as fast as it can, until the object goes.
class Flood : public Chatter {
public:
    Flood(lab::Lab& lab, std::string bytes)
        : Chatter(lab, "b", {lab::Lab::Address("a")}, std::move(bytes), std::chrono::milliseconds(0))
    {
    }
};

// A datagram that a hostile peer might send: a terminal escape sequence (clear the screen, ring
// the bell), never as long as the name, so that it does not count as the echo.
std::string Hostile();

bool HasControlBytes(const std::string& text);

// Every line of `text` (without its line end).
std::vector<std::string> Lines(const std::string& text);

// The samples of a Prometheus text file: "name{labels}" -> value; empty when there is no file.
std::map<std::string, std::string> Samples(const std::string& path);

} // namespace clilab
