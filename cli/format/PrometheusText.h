#pragma once
// A watch's metrics in the Prometheus text exposition format, for node_exporter's textfile
// collector (which takes no sample timestamps: the time of the last check is a gauge). Each
// link's series carry `interface` and `network` labels (and those that list hosts an `address`);
// the rest are the host's.
#include "CliReport.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The statuses a watch's check can have (it never runs when it could not start).
inline constexpr std::array<CheckStatus, 3> kWatchStatuses = {CheckStatus::Plug, CheckStatus::NoEcho,
                                                              CheckStatus::NotSent};

// One link as a watch reports it.
struct LinkMetrics {
    std::string interface; // "" when the route's link never went out of a known interface
    std::string network;   // its IPv4 network in CIDR, the last one it had; "" when it never had one
    CheckStatus lastStatus = CheckStatus::NoEcho;
    std::array<uint64_t, 3> checks{}; // by kWatchStatuses, since the watch started
    std::optional<double> echoSeconds; // the last check's
    bool linkStateKnown = true;
    size_t peers = 0;       // other hosts heard on it within the census window
    bool censusFull = false; // it has been watched for a whole census window
    std::string address;            // the link's own IPv4 address, the last one it had; "" when none
    size_t peersOwnNetwork = 0;     // of `peers`, those whose address is inside `network`
    size_t peersOtherNetworks = 0;  // and those outside it
    size_t heardBy = 0;             // hosts whose census lists this host
    size_t censusSenders = 0;       // peers that send census datagrams at all
    bool censusOverflow = false;    // more hosts were heard within the window than the census keeps
    bool censusSent = true;         // false when the link's MTU is too small for a census datagram
    size_t lostTotal = 0;           // hosts lost: heard within the census memory, not now
    std::vector<std::string> lost;      // the first kListedPerLink of them, by address
    std::vector<std::string> strangers; // hosts of other networks heard, the first kListedPerLink
};

// How many lost hosts and strangers a link lists by address (each one a series); the counts
// take them all.
inline constexpr size_t kListedPerLink = 64;

struct WatchMetrics {
    std::vector<LinkMetrics> links;
    uint64_t checksSkipped = 0; // slots that began while the check before still ran
    uint64_t datagramsHeard = 0;
    uint64_t peersNotKept = 0;
    WallClock::time_point lastCheck;
    uint64_t censusDatagrams = 0; // census datagrams heard
    uint64_t censusMalformed = 0; // of them, those that carried the magic but broke the format
    double intervalSeconds = 0;   // the watch's
    double staleAfterSeconds = 0; // after which its file counts as stale
};

std::string PrometheusText(const WatchMetrics& metrics);

// A label value as the exposition format writes it between quotes: the name as PrintableText
// shows it (valid UTF-8, as Prometheus needs), its backslashes and double quotes escaped.
std::string LabelValue(const std::string& value);

} // namespace cli
