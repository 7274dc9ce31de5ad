#pragma once
// Port 4000 held for one check or for a watch's many, and the check run over it: the endpoint,
// the console pump that runs its hand-overs, and what it heard, between checks as well.
#include "CliReport.h"
#include "ConsoleCheckPorts.h"
#include "ConsolePump.h"
#include "LinkChoice.h"
#include "PeerSet.h"

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
    // One check of each chosen link at once, in the same second: each probe out its own
    // interface, each echo counted only on the interface it arrived on. A link that is gone, or
    // for which NotSentReason() has a reason (down, no carrier, no IPv4 address, a /31 or /32), is
    // not sent. `addresses`: every IPv4 address of this host, which no census counts.
    CheckReport RunLinks(const std::vector<ChosenLink>& links, const std::set<std::string>& addresses);

    // Datagrams heard since the runner started, checks and the time between them.
    uint64_t DatagramsHeard() const { return m_datagramsHeard; }
    // The senders heard on each interface (by index) since the last call, each with when it was
    // last heard, this host's own addresses among them; starts anew. `notKept` gets the datagrams
    // whose sender was not kept (an interface's PeerSet::kKept were taken).
    using SendersHeard = std::map<uint32_t, std::map<std::string, std::chrono::steady_clock::time_point>>;
    SendersHeard TakeSendersByInterface(uint64_t& notKept);

    ConsolePump& Pump() { return m_pump; }

private:
    void OnRead(TStream& data, const TIdSocketHandle& from);

    bool m_early;
    ConsolePump m_pump; // runs the endpoint's hand-overs, so it outlives the endpoint
    std::unique_ptr<TIdUDPServer> m_endpoint;
    std::unique_ptr<ConsoleCheckPorts> m_ports;
    CheckReport* m_current = nullptr; // the check running now
    // During RunLinks: the probe's length, and each link's index and whether its probe went out.
    struct LinkProbe {
        uint32_t index = 0;
        bool sent = false;
        PeerSet peers;
    };
    std::vector<LinkProbe>* m_linkProbes = nullptr;
    size_t m_probeLength = 0;
    SendersHeard m_sendersByInterface; // bounded like PeerSet
    uint64_t m_sendersNotKept = 0;
    std::map<std::string, std::string> m_networks; // each link's last network, by name
    PeerSet m_checkPeers;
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
