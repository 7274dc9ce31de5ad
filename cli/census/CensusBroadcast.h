#pragma once
// The census datagrams a watch sends: after each check, on each link it checked that is up with
// an address, the hosts it hears there; on a clean stop a last one on every link it sent on,
// saying it leaves. A census that cannot go out is no failure of the check: the watch goes on,
// and says once why.
#include "census/CensusDatagram.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cli {

// A link a census goes out on.
struct CensusLink {
    std::string name;
    uint32_t index = 0;
    std::string address;  // its IPv4 address, the census's sender
    uint8_t prefixLength = 0;
    uint32_t mtu = 0;     // 0 when unread: taken as Ethernet's
};

class CensusBroadcast {
public:
    // Sends one datagram out the interface; raises Exception when it cannot.
    using Send = std::function<void(const std::string& bytes, uint32_t index)>;
    // Takes one line for standard error.
    using Tell = std::function<void(const std::string& line)>;

    static constexpr uint32_t kEthernetMtu = 1500;

    CensusBroadcast(double intervalSeconds, Send send, Tell tell);

    // Whether the link's MTU carries an unfragmented census datagram.
    static bool Fits(const CensusLink& link);
    // Sends the census of `link` listing `heard`. False when the link's MTU is too small for a
    // census datagram (none is sent); true otherwise, also when the send failed.
    bool Census(const CensusLink& link, const std::vector<std::string>& heard);
    // The last census on every link sent on, saying this host leaves.
    void Leave();
    // After a check of `link`: a census that failed since is told (once a link) only when the
    // check's probe went out; a link whose probe was not sent either (a cable pulled between the
    // check and the census) has its reason told by the check.
    void Checked(const std::string& link, bool probeSent);

    uint64_t Failures() const { return m_failures; }

private:
    // Sends the pieces; a failure is counted and told once per link.
    void SendAll(const CensusLink& link, const CensusMessage& header, const std::vector<std::string>& heard);

    uint32_t m_intervalMs;
    Send m_send;
    Tell m_tell;
    uint32_t m_nextId = 1;
    std::map<std::string, CensusLink> m_sentOn; // by name, as last sent on
    std::set<std::string> m_toldMtu, m_toldFailure;
    std::set<std::string> m_untold; // links whose census failed since their last check, not told yet
    std::string m_lastFailure;      // why the last census that failed did
    uint64_t m_failures = 0;
};

} // namespace cli
