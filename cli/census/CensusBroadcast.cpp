/*
 * Turns the hosts heard on a link into census datagrams and hands them to the send callback, one
 * numbered census per call. Census and Leave both build a header and pass it to SendAll, which
 * catches a failed send and only marks the link. Checked, called after a later check, decides
 * whether that mark becomes a message.
 */
#include "CensusBroadcast.h"

#include "format/PrintableText.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <cmath>

namespace cli {

// Seconds become whole milliseconds, 2.5 giving 2500 before the clamp, which keeps the value
// within the census limits.
CensusBroadcast::CensusBroadcast(double intervalSeconds, Send send, Tell tell)
    : m_intervalMs(static_cast<uint32_t>(std::clamp(std::llround(intervalSeconds * 1000),
                                                    static_cast<long long>(kCensusMinIntervalMs),
                                                    static_cast<long long>(kCensusMaxIntervalMs)))),
      m_send(std::move(send)), m_tell(std::move(tell))
{
}

bool CensusBroadcast::Fits(const CensusLink& link)
{
    return (link.mtu ? link.mtu : kEthernetMtu) >= kCensusMinMtu;
}

bool CensusBroadcast::Census(const CensusLink& link, const std::vector<std::string>& heard)
{
    const uint32_t mtu = link.mtu ? link.mtu : kEthernetMtu;
    if (!Fits(link)) {
        if (m_toldMtu.insert(link.name).second)
            m_tell("plugcheck-cli: " + PrintableText(link.name) + ": its MTU (" + std::to_string(mtu) +
                   ") is below " + std::to_string(kCensusMinMtu) +
                   ", too small for a census datagram: this link sends none, so no peer learns that it is heard");
        return false;
    }
    CensusMessage header;
    header.censusId = m_nextId++;
    header.intervalMs = m_intervalMs;
    header.linkAddress = link.address;
    header.prefixLength = link.prefixLength;
    SendAll(link, header, heard);
    // Kept even when the send failed, so Leave still tries this link.
    m_sentOn[link.name] = link;
    return true;
}

void CensusBroadcast::Leave()
{
    for (const auto& [name, link] : m_sentOn) {
        CensusMessage header;
        header.leaving = true;
        header.censusId = m_nextId++;
        header.intervalMs = m_intervalMs;
        header.linkAddress = link.address;
        header.prefixLength = link.prefixLength;
        SendAll(link, header, {});
    }
}

void CensusBroadcast::Checked(const std::string& link, bool probeSent)
{
    // The mark goes whether or not the probe went out: a failure explained by the check is
    // dropped, and a later one can still be told.
    if (!m_untold.erase(link))
        return;
    if (probeSent && m_toldFailure.insert(link).second)
        m_tell("plugcheck-cli: " + PrintableText(link) + ": a census datagram could not be sent (" +
               PrintableText(m_lastFailure) + "); the checks go on, and this is said once");
}

void CensusBroadcast::SendAll(const CensusLink& link, const CensusMessage& header, const std::vector<std::string>& heard)
{
    const size_t maxBytes = (link.mtu ? link.mtu : kEthernetMtu) - kUdpIpv4Headers;
    for (const std::string& piece : EncodeCensus(header, heard, maxBytes)) {
        try {
            m_send(piece, link.index);
        } catch (const Exception& e) {
            ++m_failures;
            if (!m_toldFailure.count(link.name)) {
                m_untold.insert(link.name);
                m_lastFailure = e.Message();
            }
            // The remaining pieces are given up, so one census adds at most one failure.
            return;
        }
    }
}

} // namespace cli
