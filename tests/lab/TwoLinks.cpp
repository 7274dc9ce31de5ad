/*
 * Adds a third host and a second link to the lab, then runs one UDP server in each host, started
 * inside that host so that its socket belongs there. Host a sends, and what a server hears lands
 * in its host's log, which the tests read. To show that something did not arrive, a marker is sent
 * after it and the log is read only up to the marker.
 */
#include "TwoLinks.h"

#include "UdpProbes.h"

#include <net/if.h>

#include <algorithm>

namespace lab {

void TwoLinks::SetUp()
{
    LabFixture::SetUp();
    // A skip in the base SetUp() returns only from that function, and TheLab() would then read an
    // empty optional.
    if (IsSkipped())
        return;
    TheLab().AddHost("c");
    TheLab().Link("a", "eth1", std::string(kAOnSecondLink) + "/24", "c", "eth0", std::string(kC) + "/24");
    for (const char* host : {"a", "b", "c"}) {
        TIdUDPServer& server = host[0] == 'a' ? m_a : host[0] == 'b' ? m_b : m_c;
        server.SetDefaultPort(kProbePort);
        server.SetOnUDPRead(Log(host).Handler());
        server.EnableBroadcastVia();
        TheLab().RunIn(host, [&] { server.SetActive(true); });
    }
}

void TwoLinks::TearDown()
{
    for (TIdUDPServer* server : {&m_a, &m_b, &m_c})
        server->SetActive(false);
    LabFixture::TearDown();
}

uint32_t TwoLinks::Index(std::string_view host, const char* interface)
{
    return TheLab().RunIn(host, [&] { return static_cast<uint32_t>(if_nametoindex(interface)); });
}

void TwoLinks::Broadcast(const std::string& text)
{
    TheLab().RunIn("a", [&] { m_a.Broadcast(text, kProbePort); });
}

void TwoLinks::BroadcastVia(const char* interface, const std::string& text)
{
    const uint32_t index = Index("a", interface);
    TheLab().RunIn("a", [&] { m_a.BroadcastVia(text, kProbePort, index); });
}

std::vector<ReceivedDatagram> TwoLinks::HeardBeforeMarker(std::string_view host, const std::string& address)
{
    const std::string marker = "marker to " + address;
    TheLab().RunIn("a", [&] { SendDatagram(address, kProbePort, marker); });
    ReceivedLog& log = Log(host);
    auto markerCame = [&] {
        const auto items = log.Items();
        return std::any_of(items.begin(), items.end(), [&](const ReceivedDatagram& d) { return d.bytes == marker; });
    };
    // Each pass asks for one more datagram, so with two ahead of the marker it takes at most the
    // waits for 1, 2 and 3.
    for (size_t count = 1; !markerCame(); ++count)
        if (!log.WaitForCount(count))
            throw LabError("the marker sent to " + address + " never reached host " + std::string(host));
    std::vector<ReceivedDatagram> before;
    for (const ReceivedDatagram& d : log.Items()) {
        if (d.bytes == marker)
            break;
        before.push_back(d);
    }
    return before;
}

ReceivedLog& TwoLinks::Log(std::string_view host)
{
    return host == "a" ? m_logA : host == "b" ? m_logB : m_logC;
}

} // namespace lab
