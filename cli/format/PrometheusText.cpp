/*
 * Writes one WatchMetrics as Prometheus text, family by family. PrometheusText fixes the order of
 * the families and appends each to a single string; the helpers write a family's header through
 * Family and then its samples, per link, per link and status, per listed address or once for the
 * host. The loop over links sits inside each family because the format wants a family's samples
 * together under its header. Names and addresses pass through LabelValue, and doubles through
 * Number.
 */
#include "format/PrometheusText.h"

#include "format/PrintableText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace cli {
namespace {

// The shortest text that reads back as the same double (printf's %g, one digit more at a time:
// std::to_chars would do the same at about 180 KiB of the Windows program).
std::string Number(double value)
{
    char text[64];
    // The range test comes first because converting a double outside int64_t's range is undefined;
    // NaN fails it too and goes on to the loop. Below 1e15 a double holds whole numbers exactly,
    // so %.0f loses nothing.
    if (value > -1e15 && value < 1e15 && value == static_cast<double>(static_cast<int64_t>(value))) {
        std::snprintf(text, sizeof text, "%.0f", value); // a whole number as one: 120, not 1.2e+02
        return text;
    }
    // For 0.75 one digit gives 0.8, which reads back differently, and two give 0.75, so the loop
    // stops there. Seventeen digits are enough for any finite double, so the last round matches if
    // no earlier one did.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

// The help text goes out unescaped, so it must hold no backslash or newline: a newline would end
// the HELP line early and leave the rest to be read as a sample.
void Family(std::string& out, const char* name, const char* type, const char* help)
{
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// `{interface="eth0",network="198.51.100.0/24"` and the labels after it, closed by the caller.
std::string LinkLabels(const LinkMetrics& link)
{
    // These two labels tell one link's series from another's, so two entries of m.links must
    // differ in interface or network.
    return "{interface=\"" + LabelValue(link.interface) + "\",network=\"" + LabelValue(link.network) + "\"";
}

std::string Flag(bool on)
{
    return on ? "1" : "0";
}

// A family with one sample per link: `value(link)`.
template <typename Value>
void PerLink(std::string& out, const WatchMetrics& m, const char* name, const char* type, const char* help, Value value)
{
    Family(out, name, type, help);
    for (const LinkMetrics& l : m.links)
        out += name + LinkLabels(l) + "} " + value(l) + "\n";
}

// A gauge per link that is one of its counts, or one of its flags (one function each, not a
// template per family: the Windows program stays small).
void PerLinkCount(std::string& out, const WatchMetrics& m, const char* name, const char* help, size_t LinkMetrics::*count)
{
    PerLink(out, m, name, "gauge", help, [count](const LinkMetrics& l) { return std::to_string(l.*count); });
}

void PerLinkFlag(std::string& out, const WatchMetrics& m, const char* name, const char* help, bool LinkMetrics::*flag)
{
    PerLink(out, m, name, "gauge", help, [flag](const LinkMetrics& l) { return Flag(l.*flag); });
}

// A family with one sample per link and status (kWatchStatuses): `value(link, status index)`.
template <typename Value>
void PerLinkStatus(std::string& out, const WatchMetrics& m, const char* name, const char* type, const char* help,
                   Value value)
{
    Family(out, name, type, help);
    // The index i also serves callers as the index into LinkMetrics::checks, so both arrays must
    // keep the same order. A link whose last status is NoEcho gets 0, 1, 0 in plugcheck_status.
    for (const LinkMetrics& l : m.links)
        for (size_t i = 0; i < kWatchStatuses.size(); ++i)
            out += name + LinkLabels(l) + ",status=\"" + StatusWord(kWatchStatuses[i]) + "\"} " + value(l, i) + "\n";
}

// `name{interface=...,network=...,address="..."} 1`
void AddressSample(std::string& out, const char* name, const LinkMetrics& link, const std::string& address)
{
    out += name + LinkLabels(link) + ",address=\"" + LabelValue(address) + "\"} 1\n";
}

// A family with one sample of 1 per link and listed address, at most kListedPerLink a link: a
// series that exists only while its address is listed. An address listed twice is written once:
// node_exporter logs an error at every scrape of a series that is there twice.
void PerAddress(std::string& out, const WatchMetrics& m, const char* name, const char* help,
                std::vector<std::string> LinkMetrics::*addresses)
{
    Family(out, name, "gauge", help);
    for (const LinkMetrics& l : m.links) {
        const std::vector<std::string>& listed = l.*addresses;
        size_t written = 0;
        // The cap counts samples written, not entries looked at, so a repeated address takes none
        // of the kListedPerLink places.
        for (size_t i = 0; i < listed.size() && written < kListedPerLink; ++i) {
            // Searches only the entries before i: for A, B, A the third finds the first and is
            // skipped, while a first occurrence makes find return the end of that range.
            if (std::find(listed.begin(), listed.begin() + static_cast<std::ptrdiff_t>(i), listed[i]) !=
                listed.begin() + static_cast<std::ptrdiff_t>(i))
                continue;
            AddressSample(out, name, l, listed[i]);
            ++written;
        }
    }
}

void HostWide(std::string& out, const char* name, const char* type, const char* help, const std::string& value)
{
    Family(out, name, type, help);
    out += std::string(name) + " " + value + "\n";
}

} // namespace

std::string LabelValue(const std::string& value)
{
    std::string out;
    // PrintableText has already turned control characters, newlines among them, into \xHH and
    // doubled each backslash, so only backslashes and quotes are left to escape. One backslash in
    // a name thus becomes two and then four; a reader of the format undoes one layer and sees the
    // two that PrintableText shows.
    for (const char c : PrintableText(value)) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

std::string PrometheusText(const WatchMetrics& m)
{
    std::string out;
    PerLink(out, m, "plugcheck_link_up", "gauge", "Whether the link's last check heard its echo (Plug).",
            [](const LinkMetrics& l) { return Flag(l.lastStatus == CheckStatus::Plug); });
    PerLinkStatus(out, m, "plugcheck_status", "gauge", "The link's last status: 1 for the one it had, 0 for the others.",
                  [](const LinkMetrics& l, size_t i) { return Flag(kWatchStatuses[i] == l.lastStatus); });
    // The counts run from the watch's start, so a restarted watch begins again at 0, which
    // Prometheus takes as a counter reset.
    PerLinkStatus(out, m, "plugcheck_checks_total", "counter", "Checks of the link this watch has run, by status.",
                  [](const LinkMetrics& l, size_t i) { return std::to_string(l.checks[i]); });
    // A link without an echo keeps its series, with NaN as the value; a 0 would read as an instant
    // echo.
    PerLink(out, m, "plugcheck_echo_seconds", "gauge", "How long the link's last echo took; NaN when it heard none.",
            [](const LinkMetrics& l) { return l.echoSeconds ? Number(*l.echoSeconds) : "NaN"; });
    PerLinkFlag(out, m, "plugcheck_link_state_known",
                "Whether the link's last check could read its state (carrier) before the probe went out.",
                &LinkMetrics::linkStateKnown);
    PerLinkCount(out, m, "plugcheck_peers",
                 "Other hosts heard on the link on UDP port 4000 within the census window (three watch intervals).",
                 &LinkMetrics::peers);
    PerLinkFlag(out, m, "plugcheck_census_full",
                "Whether the link has been watched for a whole census window, so that plugcheck_peers counts every peer that checks.",
                &LinkMetrics::censusFull);
    PerLinkCount(out, m, "plugcheck_peers_own_network",
                 "Of the hosts in plugcheck_peers, those whose address is inside the link's network.",
                 &LinkMetrics::peersOwnNetwork);
    PerLinkCount(out, m, "plugcheck_peers_other_networks",
                 "Of the hosts in plugcheck_peers, those whose address is outside the link's network.",
                 &LinkMetrics::peersOtherNetworks);
    PerLinkCount(out, m, "plugcheck_heard_by", "Hosts whose census datagrams list this host as heard on the link.",
                 &LinkMetrics::heardBy);
    PerLinkCount(out, m, "plugcheck_census_senders",
                 "Of the hosts in plugcheck_peers, those that send census datagrams (older copies send none).",
                 &LinkMetrics::censusSenders);
    PerLinkFlag(out, m, "plugcheck_census_overflow",
                "Whether the link heard more hosts within the window than the census keeps (1024).",
                &LinkMetrics::censusOverflow);
    PerLinkFlag(out, m, "plugcheck_census_sent",
                "Whether the watch sends census datagrams on the link (0: its MTU is too small for one).",
                &LinkMetrics::censusSent);
    PerLinkCount(out, m, "plugcheck_lost_peers",
                 "Hosts lost on the link: their census was heard within the census memory, not now, and they did not say they were leaving.",
                 &LinkMetrics::lostTotal);
    // Built from the list lost, not from lostTotal, so it may hold fewer samples than
    // plugcheck_lost_peers says. A host that leaves the list has no sample in the next text.
    PerAddress(out, m, "plugcheck_lost_peer",
               "A host lost on the link, by address, while it is lost (at most 64 a link; plugcheck_lost_peers counts all).",
               &LinkMetrics::lost);
    PerAddress(out, m, "plugcheck_stranger",
               "A host of another network heard on the link, by address (at most 64 a link; plugcheck_peers_other_networks counts all).",
               &LinkMetrics::strangers);
    Family(out, "plugcheck_link_info", "gauge", "The link's own IPv4 address, the last one it had: always 1.");
    // A link that never had an address gets no sample here, rather than one with an empty label.
    for (const LinkMetrics& l : m.links)
        if (!l.address.empty())
            AddressSample(out, "plugcheck_link_info", l, l.address);

    // The host's counters go through to_string rather than Number, since a uint64_t past 2^53
    // could lose digits as a double.
    HostWide(out, "plugcheck_checks_skipped_total", "counter",
             "Checks this watch skipped because the check before ran past their time (a late check is skipped, not caught up).",
             std::to_string(m.checksSkipped));
    HostWide(out, "plugcheck_datagrams_heard_total", "counter", "Datagrams that reached UDP port 4000 during this watch.",
             std::to_string(m.datagramsHeard));
    HostWide(out, "plugcheck_peers_not_kept_total", "counter",
             "Datagrams from hosts that the watch could not keep count of (its set of hosts was full).",
             std::to_string(m.peersNotKept));
    HostWide(out, "plugcheck_census_datagrams_total", "counter", "Census datagrams that reached UDP port 4000 during this watch.",
             std::to_string(m.censusDatagrams));
    HostWide(out, "plugcheck_census_malformed_total", "counter",
             "Census datagrams that carried the census magic but broke its layout: counted and ignored.",
             std::to_string(m.censusMalformed));
    HostWide(out, "plugcheck_watch_interval_seconds", "gauge", "The watch's interval between checks.",
             Number(m.intervalSeconds));
    HostWide(out, "plugcheck_stale_after_seconds", "gauge",
             "How old the last check may be before the alerting rules take this host's file for stale.",
             Number(m.staleAfterSeconds));
    // The division below is done in double to keep the milliseconds: 1500 comes out as 1.5, where
    // an integer division would give 1.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m.lastCheck.time_since_epoch()).count();
    HostWide(out, "plugcheck_last_check_timestamp_seconds", "gauge", "When the last check ended, in Unix time.",
             Number(static_cast<double>(ms) / 1000));
    // Each helper ends its lines with a newline, so the whole text ends with one, as the format
    // requires of its last line.
    return out;
}

} // namespace cli
