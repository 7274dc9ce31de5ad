#include "format/PrometheusText.h"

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

} // namespace

std::string PrometheusText(const WatchMetrics& m)
{
    std::string out;
    Family(out, "plugcheck_link_up", "gauge", "Whether the last check heard its echo (Plug).");
    out += std::string("plugcheck_link_up ") + (m.lastStatus == CheckStatus::Plug ? "1" : "0") + "\n";

    Family(out, "plugcheck_status", "gauge", "The last check's status: 1 for the one it had, 0 for the others.");
    for (CheckStatus s : kWatchStatuses)
        out += std::string("plugcheck_status{status=\"") + StatusWord(s) + "\"} " + (s == m.lastStatus ? "1" : "0") + "\n";

    Family(out, "plugcheck_checks_total", "counter", "Checks this watch has run, by status.");
    for (size_t i = 0; i < kWatchStatuses.size(); ++i)
        out += std::string("plugcheck_checks_total{status=\"") + StatusWord(kWatchStatuses[i]) + "\"} " +
               std::to_string(m.checks[i]) + "\n";

    Family(out, "plugcheck_checks_skipped_total", "counter",
           "Checks this watch skipped because the check before ran past their time (a late check is skipped, not caught up).");
    out += "plugcheck_checks_skipped_total " + std::to_string(m.checksSkipped) + "\n";

    Family(out, "plugcheck_echo_seconds", "gauge", "How long the last check's echo took; NaN when it heard none.");
    out += "plugcheck_echo_seconds " + (m.echoSeconds ? Number(*m.echoSeconds) : std::string("NaN")) + "\n";

    Family(out, "plugcheck_datagrams_heard_total", "counter", "Datagrams that reached UDP port 4000 during this watch.");
    out += "plugcheck_datagrams_heard_total " + std::to_string(m.datagramsHeard) + "\n";

    Family(out, "plugcheck_peers", "gauge", "Other hosts heard on UDP port 4000 since the check before the last.");
    out += "plugcheck_peers " + std::to_string(m.peers) + "\n";

    Family(out, "plugcheck_peers_not_kept_total", "counter",
           "Datagrams from hosts that the watch could not keep count of (its set of hosts was full).");
    out += "plugcheck_peers_not_kept_total " + std::to_string(m.peersNotKept) + "\n";

    Family(out, "plugcheck_link_state_known", "gauge",
           "Whether the last check could read the link state (carrier) before its probe went out.");
    out += std::string("plugcheck_link_state_known ") + (m.linkStateKnown ? "1" : "0") + "\n";

    Family(out, "plugcheck_last_check_timestamp_seconds", "gauge", "When the last check ended, in Unix time.");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m.lastCheck.time_since_epoch()).count();
    out += "plugcheck_last_check_timestamp_seconds " + Number(static_cast<double>(ms) / 1000) + "\n";
    return out;
}

} // namespace cli
