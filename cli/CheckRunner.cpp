#include "CheckRunner.h"

#include "LinkCheck.h"
#include "format/PrintableText.h"
#include "rtl/Stream.h"
#include "udp/IdUDPServer.h"
#include "udp/LinkState.h"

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
    const bool echo = RecogniseEcho(data);
    HeardDatagram d = HeardFrom(data, from, echo);
    ++m_datagramsHeard;
    if (m_current && echo && d.port == kProbePort && m_ports->NameRead() && d.bytes == m_ports->Name())
        m_self = d.address; // our own probe, handed back by the stack
    m_intervalPeers.Add(d.address);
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

size_t CheckRunner::TakePeers(uint64_t& notKept)
{
    const size_t peers = m_intervalPeers.Count(m_self);
    notKept = m_intervalPeers.NotKept();
    m_intervalPeers.Clear();
    return peers;
}

std::unique_ptr<TIdUDPServer> OpenEndpoint(TUDPReadEvent onRead)
{
    auto endpoint = std::make_unique<TIdUDPServer>(nullptr);
    endpoint->SetDefaultPort(kProbePort);
    endpoint->SetOnUDPRead(std::move(onRead));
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
