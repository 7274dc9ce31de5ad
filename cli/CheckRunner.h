#pragma once
// Port 4000 held for one check or for a watch's many, and the check run over it: the endpoint,
// the console pump that runs its hand-overs, and what it heard, between checks as well.
#include "CliReport.h"
#include "ConsoleCheckPorts.h"
#include "ConsolePump.h"
#include "PeerSet.h"

#include <chrono>
#include <memory>
#include <string>

#include "udp/IdUDPServer.h"

class TStream;

namespace cli {

class CheckRunner {
public:
    // Binds the port as the window does. Raises the UDP component's Exception when the socket
    // library or the port is not to be had (EIdCouldNotBindSocket: another program holds it).
    explicit CheckRunner(bool early);
    ~CheckRunner(); // frees the port
    CheckRunner(const CheckRunner&) = delete;
    CheckRunner& operator=(const CheckRunner&) = delete;

    // One check, as the window runs it.
    CheckReport Run();

    // Datagrams heard since the runner started, checks and the time between them.
    uint64_t DatagramsHeard() const { return m_datagramsHeard; }
    // The other hosts heard since the last call; starts a new count.
    size_t TakePeers(uint64_t& notKept);

    ConsolePump& Pump() { return m_pump; }

private:
    void OnRead(TStream& data, const TIdSocketHandle& from);

    bool m_early;
    ConsolePump m_pump; // runs the endpoint's hand-overs, so it outlives the endpoint
    std::unique_ptr<TIdUDPServer> m_endpoint;
    std::unique_ptr<ConsoleCheckPorts> m_ports;
    CheckReport* m_current = nullptr; // the check running now
    PeerSet m_checkPeers, m_intervalPeers;
    std::string m_self; // the address this host's own probe came back from
    std::chrono::steady_clock::time_point m_start;
    uint64_t m_datagramsHeard = 0;
};

// The endpoint as the window has it: port 4000 on all local addresses, bound without address
// reuse (so it and a running window exclude each other), datagrams handed to this thread. Raises
// the UDP component's Exception when the socket library or the port is not to be had.
std::unique_ptr<TIdUDPServer> OpenEndpoint(TUDPReadEvent onRead);

// A datagram as a hand-over brings it: its bytes as they came, its sender, the time now.
HeardDatagram HeardFrom(TStream& data, const TIdSocketHandle& from, bool echo);

// The line for stderr that says why a check did not answer Plug (or that it could not read the
// link state); "" when there is nothing to say.
std::string CheckReasons(const CheckReport& report);

} // namespace cli
