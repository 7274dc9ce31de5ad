/*
 * Runs checks for the console, either one probe through RunLinkCheck or one probe per chosen link,
 * and sorts the datagrams that come in. The endpoint's handler queues each datagram on the
 * listener thread, and the pump later hands it to OnRead on the main thread. OnRead finds its
 * place through m_current, set while a check runs, and m_linkProbes, set only during RunLinks;
 * with both null it just counts datagrams and remembers their senders. SplitPeers and
 * TakeSendersByInterface read what was gathered afterwards.
 */
#include "CheckRunner.h"

#include "LinkCheck.h"
#include "format/PrintableText.h"
#include "rtl/Exception.h"
#include "rtl/Stream.h"
#include "udp/IdUDPServer.h"
#include "udp/LinkState.h"

#include <algorithm>
#include <utility>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

// The switch has no default, so a compiler can warn when an enumerator is added; NotNeeded leaves
// it for the return below.
LinkState FromLookup(udp::LinkStateLookup lookup)
{
    switch (lookup) {
    case udp::LinkStateLookup::Read: return LinkState::Read;
    case udp::LinkStateLookup::Unread: return LinkState::Unread;
    case udp::LinkStateLookup::NotNeeded: break;
    }
    return LinkState::NotNeeded;
}

// Failed, which RunLinkCheck gives for an Exception from the broadcast or the wait after it, is
// reported as NotSent.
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

// The pump has to exist before the endpoint, whose handler keeps a reference to it, and the
// endpoint before the ports built on it. The endpoint is already listening when this returns, so
// datagrams can queue up before the first check.
CheckRunner::CheckRunner(bool early)
    : m_early(early), m_pump([this](ArrivedDatagram& d) { OnRead(d); }), m_endpoint(OpenEndpoint(m_pump)),
      m_ports(std::make_unique<ConsoleCheckPorts>(*m_endpoint))
{
}

CheckRunner::~CheckRunner()
{
    // Stop listening first, so that the drain below is the last one and runs while the members
    // OnRead uses still exist.
    m_endpoint->SetActive(false);
    m_pump.ProcessMessages(); // what came while it closed
}

void CheckRunner::KeepSender(uint32_t arrival, const std::string& address, Clock::time_point when)
{
    // An arrival index of 0 names no interface, so there is no set to file the sender under.
    if (!arrival || m_selves.count(address))
        return; // this host's own: it takes no place
    bool evicted = false;
    m_sendersByInterface.try_emplace(arrival, PeerSet::kKept).first->second.Touch(address, when, evicted);
    if (evicted) {
        ++m_sendersNotKept;
        // Overwritten at each eviction, so it holds the time of the latest one on this interface.
        m_crowded[arrival] = when;
    }
}

void CheckRunner::OnCensusDatagram(CensusParse parse, const CensusMessage& message, const std::string& address,
                                   uint32_t arrival, Clock::time_point when, LinkProbe* link)
{
    ++m_censusDatagrams;
    if (m_current)
        ++m_current->censusDatagrams;
    // A link is passed only while RunLinks waits, when m_current is set too. Its offset in the
    // probes is also its index in the report's links, as both follow the order of the chosen
    // links.
    if (link)
        ++m_current->links[static_cast<size_t>(link - m_linkProbes->data())].censusDatagrams;
    // A malformed census datagram is counted, but its sender is not taken as a peer.
    if (parse != CensusParse::Ok) {
        ++m_censusMalformed;
        return;
    }
    // A broadcast from that host: it is heard, as by its probe.
    KeepSender(arrival, address, when);
    if (link)
        link->peers.Add(address);
    if (m_current)
        m_checkPeers.Add(address);
    if (m_onCensus)
        m_onCensus(arrival, address, message, when);
}

void CheckRunner::OnRead(ArrivedDatagram& arrived)
{
    const uint32_t arrival = arrived.interfaceIndex;
    const Clock::time_point when = arrived.arrived;
    LinkProbe* link = nullptr;
    if (m_linkProbes)
        for (LinkProbe& probe : *m_linkProbes)
            if (probe.sent && probe.index == arrival)
                link = &probe;
    ++m_datagramsHeard;
    HeardDatagram& d = arrived.heard;
    CensusMessage census;
    const CensusParse parse = ParseCensus(d.bytes.data(), d.bytes.size(), census, CensusList::Numbers);
    // Census datagrams leave here, before the echo test, so one that happens to be as long as the
    // name cannot count as an echo.
    if (parse != CensusParse::NotCensus) {
        OnCensusDatagram(parse, census, d.address, arrival, when, link);
        return;
    }
    bool echo = false;
    // RunLinks reads the name into a buffer of its own and leaves LocalName empty, so
    // RecogniseEcho could not match here. With the name ALPHA the length is 5, and any 5-byte
    // datagram on a probed interface counts; a length of 0 matches nothing.
    if (m_linkProbes) {
        echo = link && m_probeLength && d.bytes.size() == m_probeLength;
    } else {
        TMemoryStream data; // the window's own recognition, which reads the datagram as a stream
        data.WriteBuffer(d.bytes.data(), static_cast<int64_t>(d.bytes.size()));
        echo = RecogniseEcho(data);
    }
    d.echo = echo;
    // A datagram that came between the bind and a check's start counts from the start.
    const double echoSeconds = std::chrono::duration<double>(std::max(when, m_start) - m_start).count();
    KeepSender(arrival, d.address, when);
    if (link) {
        link->peers.Add(d.address);
        const size_t at = static_cast<size_t>(link - m_linkProbes->data());
        LinkReport& report = m_current->links[at];
        if (echo && !report.echoSeconds)
            report.echoSeconds = echoSeconds;
    }
    // The whole name is compared here, not just its length, because another host's name of equal
    // length also counts as an echo and its address must not be taken for ours.
    if (m_current && echo && d.port == kProbePort && m_ports->NameRead() && d.bytes == m_ports->Name())
        m_self = d.address; // our own probe, handed back by the stack
    if (!m_current)
        return; // between a watch's checks only the count and the hosts matter
    m_checkPeers.Add(d.address);
    if (echo && !m_current->echoSeconds)
        m_current->echoSeconds = echoSeconds;
    // Moved from last: the address and bytes are read above and must not be used after this.
    m_current->heard.Add(std::move(d));
}

// Runs while m_current is still null, so OnRead counts the old datagrams and keeps their senders
// but puts none in a report. It therefore has to come before Run and RunLinks set m_current.
void CheckRunner::DropWhatCameBefore()
{
    // A watch's checks: what came since the last one is not this one's. The first check counts
    // all that came since the port was bound, as a check by hand always has.
    if (m_checked)
        m_pump.ProcessMessages();
    m_checked = true;
}

CheckReport CheckRunner::Run()
{
    DropWhatCameBefore();
    CheckReport report;
    m_checkPeers.Clear();
    // OnRead fills the report through this pointer while RunLinkCheck pumps; it is cleared below,
    // before the report is returned.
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
        report.error = result.error == udp::kNoBroadcastRouteText ? result.error + ": name the link with -I" : result.error;
    report.linkState = FromLookup(udp::LastLinkStateLookup());
    // The peers are counted only now because this host's own address may first become known from
    // the echo during the check.
    std::set<std::string> selves = m_selves;
    if (!m_self.empty())
        selves.insert(m_self);
    report.peers = m_checkPeers.Count(selves);
    return report;
}

CheckReport CheckRunner::RunLinks(const std::vector<ChosenLink>& links, const std::set<std::string>& addresses)
{
    DropWhatCameBefore();
    CheckReport report;
    std::vector<LinkProbe> probes(links.size());
    m_checkPeers.Clear();
    report.time = WallClock::now();
    m_start = Clock::now();
    char name[kNameCapacity] = {};
    uint32_t size = kNameCapacity;
    if (m_ports->GetComputerName(name, &size))
        report.computerName = m_ports->Name();
    // Without a name the probes still go out, empty, and the zero length keeps any datagram from
    // counting as an echo.
    const std::string probe = report.computerName.value_or("");

    for (size_t i = 0; i < links.size(); ++i) {
        const ChosenLink& chosen = links[i];
        LinkReport link;
        link.name = chosen.name;
        if (!chosen.exists) {
            link.error = chosen.absent.empty() ? "the interface is gone" : chosen.absent;
        } else {
            const udp::NetInterface& ni = chosen.interface;
            link.index = ni.index;
            link.linkState = LinkState::Read; // the listing gave its flags
            if (const udp::InterfaceAddress* own = ni.OwnAddress()) {
                // The address the probe leaves from, where there is one.
                link.address = own->Text();
                link.network = own->NetworkText();
                m_networks[ni.name] = link.network;
            } else {
                // A link that has lost its address keeps the network it had in an earlier check,
                // so its peers can still be split by network.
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
        // An error noted above means no probe goes out on this link.
        if (!report.links[i].error.empty())
            continue;
        // Caught per link, so a failed send is noted in that link's entry and the remaining links
        // still get their probes.
        try {
            m_endpoint->BroadcastVia(probe, kProbePort, probes[i].index);
            probes[i].sent = true;
        } catch (const Exception& e) {
            report.links[i].error = e.Message();
        }
    }
    // Links whose probe did not go out are not waited for: with three links and one send failed,
    // two echoes are enough. If none was sent this holds at once, and an early check ends before
    // its first wait.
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
            // Without the early option all ten passes of 100 ms run, even when every echo is in.
            m_pump.Sleep(kPassMilliseconds);
            m_pump.ProcessMessages();
        }
    }
    report.elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - m_start).count();
    // Cleared before the local probes and report go away, since OnRead follows both pointers
    // whenever the pump runs.
    m_linkProbes = nullptr;
    m_current = nullptr;

    for (size_t i = 0; i < links.size(); ++i) {
        LinkReport& link = report.links[i];
        link.status = !probes[i].sent ? CheckStatus::NotSent : link.echoSeconds ? CheckStatus::Plug : CheckStatus::NoEcho;
        link.peers = probes[i].peers.Count(addresses);
        probes[i].peers.CountByNetwork(addresses, Ipv4Network::Parse(link.network), link.peersOwnNetwork,
                                       link.peersOtherNetworks);
    }
    SummariseLinks(report);
    // Set after SummariseLinks, so that this status and reason stand for an empty list.
    if (links.empty()) {
        report.status = CheckStatus::NotSent;
        report.error = "no interface to check: none is broadcast-capable with an IPv4 address";
    }
    report.peers = m_checkPeers.Count(addresses);
    return report;
}

// Unlike in RunLinks, an Exception from the send passes to the caller.
void CheckRunner::BroadcastVia(const std::string& bytes, uint32_t index)
{
    m_endpoint->BroadcastVia(bytes, kProbePort, index);
}

// Splits the peers of the latest check, so it has to be called before the next Run or RunLinks
// clears them.
void CheckRunner::SplitPeers(CheckReport& report, const std::string& network) const
{
    std::set<std::string> selves = m_selves;
    if (!m_self.empty())
        selves.insert(m_self); // as Run counted them
    m_checkPeers.CountByNetwork(selves, Ipv4Network::Parse(network), report.peersOwnNetwork,
                                report.peersOtherNetworks);
}

CheckRunner::SendersHeard CheckRunner::TakeSendersByInterface(uint64_t& notKept,
                                                              std::map<uint32_t, Clock::time_point>& crowded)
{
    // The count, the crowding times and the senders are all reset here, so each call gives only
    // what came since the last one.
    notKept = std::exchange(m_sendersNotKept, 0);
    crowded = std::exchange(m_crowded, {});
    SendersHeard taken;
    for (const auto& [index, senders] : m_sendersByInterface) {
        auto& heard = taken[index];
        for (const auto& [address, entry] : senders.Entries())
            heard.emplace(address, entry.when);
    }
    m_sendersByInterface.clear();
    return taken;
}

// The handler holds a reference to the pump, so the pump has to outlive the endpoint.
std::unique_ptr<TIdUDPServer> OpenEndpoint(ConsolePump& pump)
{
    auto endpoint = std::make_unique<TIdUDPServer>(nullptr);
    endpoint->SetDefaultPort(kProbePort);
    // The handler runs on the listener thread and only queues the datagram for the pump, which
    // hands it to the main thread: nothing else of the program is touched there.
    endpoint->SetThreadedEvent(true);
    endpoint->SetOnUDPRead([&pump](TObject*, TStream* data, TIdSocketHandle* from) { pump.Arrived(*data, *from); });
    endpoint->EnableBroadcastVia(); // -I and -A probe each link on its own
    // Activated last, so that the port and the handler are in place when the first datagram
    // arrives.
    endpoint->SetActive(true);
    return endpoint;
}

// Gives one line for each thing that needs explaining and an empty string when nothing does. A
// report with links is explained link by link and returns early; one without links takes the
// single-probe lines below, including a RunLinks report that found no interface.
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
