#pragma once
// Port 4000 held for one check or for a watch's many, and the check run over it: the endpoint,
// the console pump that runs its hand-overs, and what it heard, between checks as well.
#include "CliReport.h"
#include "ConsoleCheckPorts.h"
#include "ConsolePump.h"
#include "LinkChoice.h"
#include "PeerSet.h"
#include "census/CensusDatagram.h"
#include "census/RecentMap.h"

#include <chrono>
#include <functional>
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

    // Splits the route's check's peers (Run) by `network` (CIDR; "" when the link has none).
    void SplitPeers(CheckReport& report, const std::string& network) const;

    // Datagrams heard since the runner started, checks and the time between them, census
    // datagrams among them; and of those, the census datagrams, and the ones that broke the format.
    uint64_t DatagramsHeard() const { return m_datagramsHeard; }
    uint64_t CensusDatagrams() const { return m_censusDatagrams; }
    uint64_t CensusMalformed() const { return m_censusMalformed; }

    // This host's addresses, now and lately (a watch's census knows them): never kept as senders.
    void SetSelves(std::set<std::string> selves) { m_selves = std::move(selves); }
    // The senders heard on each interface (by index) since the last call, each with when it was
    // last heard, none of the selves; starts anew. Each interface keeps the PeerSet::kKept heard
    // most recently: `notKept` gets the senders pushed out, `crowded` each interface that had to,
    // with when it last did.
    using SendersHeard = std::map<uint32_t, std::map<std::string, std::chrono::steady_clock::time_point>>;
    SendersHeard TakeSendersByInterface(uint64_t& notKept,
                                        std::map<uint32_t, std::chrono::steady_clock::time_point>& crowded);
    // Called for each census datagram that parses, as it arrives (the interface it came on, its sender).
    using CensusHeard = std::function<void(uint32_t index, const std::string& address, const CensusMessage& message,
                                           std::chrono::steady_clock::time_point when)>;
    void OnCensus(CensusHeard heard) { m_onCensus = std::move(heard); }

    // Sends `bytes` to the probe's port out the interface `index` alone; raises Exception when it cannot.
    void BroadcastVia(const std::string& bytes, uint32_t index);

    ConsolePump& Pump() { return m_pump; }

private:
    // During RunLinks: the probe's length, and each link's index and whether its probe went out.
    struct LinkProbe {
        uint32_t index = 0;
        bool sent = false;
        PeerSet peers;
    };
    void OnRead(ArrivedDatagram& arrived);
    // A datagram with the census magic: counted, never listed nor an echo; one that parses is
    // handed on and its sender counts as heard.
    void OnCensusDatagram(CensusParse parse, const CensusMessage& message, const std::string& address,
                          uint32_t arrival, std::chrono::steady_clock::time_point when, LinkProbe* link);
    // Keeps `address` among the senders heard on `arrival` at `when`, unless it is this host's.
    void KeepSender(uint32_t arrival, const std::string& address, std::chrono::steady_clock::time_point when);
    // Before a check: what came since the last one is handed on, outside any check.
    void DropWhatCameBefore();

    bool m_early;
    bool m_checked = false; // a check has run over this endpoint
    ConsolePump m_pump; // runs the endpoint's hand-overs, so it outlives the endpoint
    std::unique_ptr<TIdUDPServer> m_endpoint;
    std::unique_ptr<ConsoleCheckPorts> m_ports;
    CheckReport* m_current = nullptr; // the check running now
    std::vector<LinkProbe>* m_linkProbes = nullptr;
    size_t m_probeLength = 0;
    struct NoValue {};
    std::map<uint32_t, RecentMap<std::string, NoValue>> m_sendersByInterface;
    std::map<uint32_t, std::chrono::steady_clock::time_point> m_crowded;
    uint64_t m_sendersNotKept = 0;
    std::set<std::string> m_selves;
    CensusHeard m_onCensus;
    uint64_t m_censusDatagrams = 0;
    uint64_t m_censusMalformed = 0;
    std::map<std::string, std::string> m_networks; // each link's last network, by name
    PeerSet m_checkPeers;
    std::string m_self; // the address this host's own probe came back from
    std::chrono::steady_clock::time_point m_start;
    uint64_t m_datagramsHeard = 0;
};

// The endpoint as the window has it: port 4000 on all local addresses, bound without address
// reuse (so it and a running window exclude each other), its datagrams queued for `pump`, which
// must outlive it. Raises the UDP component's Exception when the socket library or the port is
// not to be had.
std::unique_ptr<TIdUDPServer> OpenEndpoint(ConsolePump& pump);

// The line for stderr that says why a check did not answer Plug (or that it could not read the
// link state); "" when there is nothing to say.
std::string CheckReasons(const CheckReport& report);

} // namespace cli
