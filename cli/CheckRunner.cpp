#include "CheckRunner.h"

#include "LinkCheck.h"
#include "format/PrintableText.h"
#include "rtl/Exception.h"
#include "rtl/Stream.h"
#include "udp/IdUDPServer.h"
#include "udp/LinkState.h"

#include <utility>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

LinkState FromLookup(udp::LinkStateLookup lookup)
{
    switch (lookup) {
    case udp::LinkStateLookup::Read: return LinkState::Read;
    case udp::LinkStateLookup::Unread: return LinkState::Unread;
    case udp::LinkStateLookup::NotNeeded: break;
    }
    return LinkState::NotNeeded;
}

CheckStatus StatusOf(CheckVerdict verdict)
{
    switch (verdict) {
    case CheckVerdict::Plug: return CheckStatus::Plug;
    case CheckVerdict::NoEcho: return CheckStatus::NoEcho;
    case CheckVerdict::Failed: break;
    }
    return CheckStatus::NotSent;
}

} // namespace

CheckRunner::CheckRunner(bool early)
    : m_early(early),
      m_endpoint(OpenEndpoint([this](TObject*, TStream* data, TIdSocketHandle* from) { OnRead(*data, *from); })),
      m_ports(std::make_unique<ConsoleCheckPorts>(*m_endpoint))
{
}

CheckRunner::~CheckRunner()
{
    m_endpoint->SetActive(false);
}

void CheckRunner::OnRead(TStream& data, const TIdSocketHandle& from)
{
    const uint32_t arrival = from.InterfaceIndex();
    LinkProbe* link = nullptr;
    if (m_linkProbes)
        for (LinkProbe& probe : *m_linkProbes)
            if (probe.sent && probe.index == arrival)
                link = &probe;
    const bool echo = m_linkProbes ? link && m_probeLength && static_cast<size_t>(data.Size()) == m_probeLength
                                   : RecogniseEcho(data);
    HeardDatagram d = HeardFrom(data, from, echo);
    ++m_datagramsHeard;
    if (arrival) {
        auto& senders = m_sendersByInterface[arrival];
        if (senders.size() < PeerSet::kKept || senders.count(d.address))
            senders[d.address] = Clock::now();
        else
            ++m_sendersNotKept;
    }
    if (link) {
        link->peers.Add(d.address);
        const size_t at = static_cast<size_t>(link - m_linkProbes->data());
        LinkReport& report = m_current->links[at];
        if (echo && !report.echoSeconds)
            report.echoSeconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    }
    if (m_current && echo && d.port == kProbePort && m_ports->NameRead() && d.bytes == m_ports->Name())
        m_self = d.address; // our own probe, handed back by the stack
    if (!m_current)
        return; // between a watch's checks only the count and the hosts matter
    m_checkPeers.Add(d.address);
    if (echo && !m_current->echoSeconds)
        m_current->echoSeconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    m_current->heard.Add(std::move(d));
}

CheckReport CheckRunner::Run()
{
    CheckReport report;
    m_checkPeers.Clear();
    m_current = &report;
    report.time = WallClock::now();
    m_start = Clock::now();
    const CheckResult result = RunLinkCheck(*m_ports, *m_ports, m_pump, *m_ports, CheckOptions{m_early});
    report.elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
    m_current = nullptr;

    if (m_ports->NameRead())
        report.computerName = m_ports->Name();
    report.status = StatusOf(result.verdict);
    if (report.status == CheckStatus::NotSent)
        report.error = result.error;
    report.linkState = FromLookup(udp::LastLinkStateLookup());
    report.peers = m_checkPeers.Count(m_self);
    return report;
}

CheckReport CheckRunner::RunLinks(const std::vector<ChosenLink>& links, const std::set<std::string>& addresses)
{
    CheckReport report;
    std::vector<LinkProbe> probes(links.size());
    m_checkPeers.Clear();
    report.time = WallClock::now();
    m_start = Clock::now();
    char name[kNameCapacity] = {};
    uint32_t size = kNameCapacity;
    if (m_ports->GetComputerName(name, &size))
        report.computerName = m_ports->Name();
    const std::string probe = report.computerName.value_or("");

    for (size_t i = 0; i < links.size(); ++i) {
        const ChosenLink& chosen = links[i];
        LinkReport link;
        link.name = chosen.name;
        if (!chosen.exists) {
            link.error = "the interface is gone";
        } else {
            const udp::NetInterface& ni = chosen.interface;
            link.index = ni.index;
            link.linkState = LinkState::Read; // the listing gave its flags
            if (!ni.addresses.empty()) {
                // The address the probe leaves from, where there is one.
                const udp::InterfaceAddress& own = ni.SegmentAddress() ? *ni.SegmentAddress() : ni.addresses.front();
                link.address = own.Text();
                link.network = own.NetworkText();
                m_networks[ni.name] = link.network;
            } else {
                link.network = m_networks.count(ni.name) ? m_networks[ni.name] : "";
            }
            link.error = NotSentReason(ni);
            probes[i].index = ni.index;
        }
        report.links.push_back(std::move(link));
    }
    m_current = &report;
    m_linkProbes = &probes;
    m_probeLength = probe.size();
    for (size_t i = 0; i < links.size(); ++i) {
        if (!report.links[i].error.empty())
            continue;
        try {
            m_endpoint->BroadcastVia(probe, kProbePort, probes[i].index);
            probes[i].sent = true;
        } catch (const Exception& e) {
            report.links[i].error = e.Message();
        }
    }
    const auto allHeard = [&] {
        for (size_t i = 0; i < probes.size(); ++i)
            if (probes[i].sent && !report.links[i].echoSeconds)
                return false;
        return true;
    };
    for (int pass = 0; pass < kWaitPasses; ++pass) {
        if (m_early) {
            if (allHeard())
                break;
            m_pump.ProcessMessagesFor(kPassMilliseconds, allHeard);
        } else {
            m_pump.Sleep(kPassMilliseconds);
            m_pump.ProcessMessages();
        }
    }
    report.elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
    m_linkProbes = nullptr;
    m_current = nullptr;

    for (size_t i = 0; i < links.size(); ++i) {
        LinkReport& link = report.links[i];
        link.status = !probes[i].sent ? CheckStatus::NotSent : link.echoSeconds ? CheckStatus::Plug : CheckStatus::NoEcho;
        link.peers = probes[i].peers.Count(addresses);
    }
    SummariseLinks(report);
    if (links.empty()) {
        report.status = CheckStatus::NotSent;
        report.error = "no interface to check: none is broadcast-capable with an IPv4 address";
    }
    report.peers = m_checkPeers.Count(addresses);
    return report;
}

CheckRunner::SendersHeard CheckRunner::TakeSendersByInterface(uint64_t& notKept)
{
    notKept = std::exchange(m_sendersNotKept, 0);
    return std::exchange(m_sendersByInterface, {});
}

std::unique_ptr<TIdUDPServer> OpenEndpoint(TUDPReadEvent onRead)
{
    auto endpoint = std::make_unique<TIdUDPServer>(nullptr);
    endpoint->SetDefaultPort(kProbePort);
    endpoint->SetOnUDPRead(std::move(onRead));
    endpoint->EnableBroadcastVia(); // -I and -A probe each link on its own
    endpoint->SetActive(true);
    return endpoint;
}

HeardDatagram HeardFrom(TStream& data, const TIdSocketHandle& from, bool echo)
{
    TMemoryStream bytes;
    bytes.CopyFrom(data, 0);
    const auto* begin = reinterpret_cast<const char*>(bytes.Memory());
    return {WallClock::now(), from.PeerIP(), from.PeerPort(),
            std::string(begin, begin + static_cast<size_t>(bytes.Size())), echo};
}

std::string CheckReasons(const CheckReport& r)
{
    std::string text;
    if (!r.links.empty()) {
        if (!r.computerName)
            text += "plugcheck-cli: could not read the computer name; the probes went out empty, so no echo could count\n";
        for (const LinkReport& link : r.links) {
            const std::string name = "plugcheck-cli: " + PrintableText(link.name) + ": ";
            if (link.status == CheckStatus::NoEcho)
                text += name + "no echo: nothing of the probe's length came back on this interface within the second\n";
            else if (link.status == CheckStatus::NotSent)
                text += name + "the probe was not sent: " + PrintableText(link.error) + "\n";
        }
        return text;
    }
    if (r.status != CheckStatus::CouldNotStart && !r.computerName)
        text += "plugcheck-cli: could not read the computer name; the probe went out empty, so no echo could count\n";
    if (r.linkState == LinkState::Unread)
        text += "plugcheck-cli: the link state could not be read (rtnetlink refused); the probe went out without the "
                "carrier check, so a pulled cable may still answer Plug\n";
    // A script that throws the verdict away still leaves a reason in its log.
    if (r.status == CheckStatus::NoEcho)
        text += "plugcheck-cli: no echo: nothing of the probe's length came back within the second\n";
    else if (r.status == CheckStatus::NotSent)
        text += "plugcheck-cli: the probe could not be sent: " + PrintableText(r.error) + "\n";
    return text;
}

} // namespace cli
