#pragma once
// The lab for the tests of links: host a with two links, eth0 to host b (198.51.100.0/24, as in
// every lab) and eth1 to host c (203.0.113.0/24), and a UDP server on port 4000 in each of the
// three hosts, each with its own log of what it heard.
#include "LabFixture.h"
#include "ReceivedLog.h"
#include "udp/IdUDPServer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lab {

class TwoLinks : public LabFixture {
public:
    static constexpr const char* kAOnSecondLink = "203.0.113.1";
    static constexpr const char* kC = "203.0.113.2";

protected:
    void SetUp() override;
    void TearDown() override;

    // The index of `interface` in `host` (0 when there is none).
    uint32_t Index(std::string_view host, const char* interface);

    // Host a's server: a broadcast along the route, or out one of a's interfaces.
    void Broadcast(const std::string& text);
    void BroadcastVia(const char* interface, const std::string& text);

    // What `host`'s server heard before a marker that host a sends to `address` (unicast), once
    // that marker has come: a datagram that went out before the marker, along the same way, would
    // be among them.
    std::vector<ReceivedDatagram> HeardBeforeMarker(std::string_view host, const std::string& address);

    ReceivedLog& Log(std::string_view host);

    ReceivedLog m_logA, m_logB, m_logC; // outlive the servers: deactivation may run a hand-over
    TIdUDPServer m_a{nullptr}, m_b{nullptr}, m_c{nullptr};
};

} // namespace lab
