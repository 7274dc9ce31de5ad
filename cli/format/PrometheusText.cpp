#include "format/PrometheusText.h"

#include "format/PrintableText.h"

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
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

void Family(std::string& out, const char* name, const char* type, const char* help)
{
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// `{interface="eth0",network="198.51.100.0/24"` and the labels after it, closed by the caller.
std::string LinkLabels(const LinkMetrics& link)
{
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

// A family with one sample per link and status (kWatchStatuses): `value(link, status index)`.
template <typename Value>
void PerLinkStatus(std::string& out, const WatchMetrics& m, const char* name, const char* type, const char* help,
                   Value value)
{
    Family(out, name, type, help);
    for (const LinkMetrics& l : m.links)
        for (size_t i = 0; i < kWatchStatuses.size(); ++i)
            out += name + LinkLabels(l) + ",status=\"" + StatusWord(kWatchStatuses[i]) + "\"} " + value(l, i) + "\n";
}

} // namespace

std::string LabelValue(const std::string& value)
{
    std::string out;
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
    PerLinkStatus(out, m, "plugcheck_checks_total", "counter", "Checks of the link this watch has run, by status.",
                  [](const LinkMetrics& l, size_t i) { return std::to_string(l.checks[i]); });
    PerLink(out, m, "plugcheck_echo_seconds", "gauge", "How long the link's last echo took; NaN when it heard none.",
            [](const LinkMetrics& l) { return l.echoSeconds ? Number(*l.echoSeconds) : "NaN"; });
    PerLink(out, m, "plugcheck_link_state_known", "gauge",
            "Whether the link's last check could read its state (carrier) before the probe went out.",
            [](const LinkMetrics& l) { return Flag(l.linkStateKnown); });
    PerLink(out, m, "plugcheck_peers", "gauge",
            "Other hosts heard on the link on UDP port 4000 within the census window (three watch intervals).",
            [](const LinkMetrics& l) { return std::to_string(l.peers); });
    PerLink(out, m, "plugcheck_census_full", "gauge",
            "Whether the link has been watched for a whole census window, so that plugcheck_peers counts every peer that checks.",
            [](const LinkMetrics& l) { return Flag(l.censusFull); });

    Family(out, "plugcheck_checks_skipped_total", "counter",
           "Checks this watch skipped because the check before ran past their time (a late check is skipped, not caught up).");
    out += "plugcheck_checks_skipped_total " + std::to_string(m.checksSkipped) + "\n";

    Family(out, "plugcheck_datagrams_heard_total", "counter", "Datagrams that reached UDP port 4000 during this watch.");
    out += "plugcheck_datagrams_heard_total " + std::to_string(m.datagramsHeard) + "\n";

    Family(out, "plugcheck_peers_not_kept_total", "counter",
           "Datagrams from hosts that the watch could not keep count of (its set of hosts was full).");
    out += "plugcheck_peers_not_kept_total " + std::to_string(m.peersNotKept) + "\n";

    Family(out, "plugcheck_last_check_timestamp_seconds", "gauge", "When the last check ended, in Unix time.");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m.lastCheck.time_since_epoch()).count();
    out += "plugcheck_last_check_timestamp_seconds " + Number(static_cast<double>(ms) / 1000) + "\n";
    return out;
}

} // namespace cli
