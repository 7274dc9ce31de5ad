#pragma once
// One link's census: the other hosts heard on it, each kept for as long as its own schedule
// needs (a peer that checks less often is not lost between its probes), which of them send
// census datagrams and which of those hear this host, and the census senders remembered for
// longer, so that one that goes silent without saying it leaves is reported lost. Every part is
// bounded, whatever peers send. Times come from the caller (steady_clock), so tests drive it.
#include "Ipv4Network.h"
#include "RecentMap.h"
#include "census/CensusDatagram.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct CensusSettings {
    using Duration = std::chrono::steady_clock::duration;
    Duration window;                                  // three of this watch's intervals
    Duration floor = std::chrono::seconds(300);       // the least a peer without a census is kept
    Duration memory = std::chrono::seconds(86400);    // how long a census sender is remembered
};

// What a link's census holds at one moment.
struct CensusCounts {
    size_t peers = 0;
    size_t peersOwnNetwork = 0;
    size_t peersOtherNetworks = 0;
    size_t heardBy = 0;
    size_t censusSenders = 0;
    // Of them, those heard with two censuses or more: a census sent before its sender first heard
    // this host (at a watch's start) cannot list it, the next one can.
    size_t censusSendersSettled = 0;
    bool overflow = false;
    size_t lostTotal = 0;
    std::vector<std::string> lost;      // the first kListed, in address order
    std::vector<std::string> strangers; // hosts outside the link's network, the first kListed
};

class LinkCensus {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kKept = 1024;       // peers
    static constexpr size_t kRemembered = 1024; // census senders in the memory
    static constexpr size_t kListed = 64;       // lost hosts and strangers named

    explicit LinkCensus(const CensusSettings& settings) : m_settings(settings) {}

    // A datagram from `address` (never one of this host's own) arrived at `when`.
    void Heard(uint32_t address, Clock::time_point when);
    // A census datagram from `address`; `listsMe`: its list holds one of this host's addresses.
    // One that says its sender leaves forgets the sender at once, everywhere.
    void HeardCensus(uint32_t address, const CensusMessage& message, bool listsMe, Clock::time_point when);
    // Senders were dropped before they reached the census (the runner's own bound): it overflows.
    void Crowded(Clock::time_point when) { m_lastEviction = when; }
    // `address` is this host's: it is no peer, and never was.
    void Forget(uint32_t address);
    // Watched from `now` on, if not already.
    void Watch(Clock::time_point now);

    // Forgets what outlived its keep time, then counts; `network`: the link's, when known.
    CensusCounts Count(const std::optional<Ipv4Network>& network, Clock::time_point now);
    // The peers kept, in address order (what this host's census datagram lists).
    std::vector<std::string> Peers() const;
    // Watched for a whole window by `now`.
    bool Full(Clock::time_point now) const;
    // The longest time a peer of this link is kept now.
    Clock::duration LongestKeep() const;
    uint64_t Evicted() const { return m_evicted; }

private:
    struct Peer {
        uint32_t intervalMs = 0; // its census's; 0 while it sent none
        std::optional<Clock::time_point> censusAt;
        std::optional<Clock::time_point> listedMeAt; // a piece of its census listed this host
        uint32_t censusId = 0;   // the census whose pieces are being gathered
        uint32_t piecesSeen = 0; // of it, a bit each
        bool idListsMe = false;  // one of them listed this host
        uint8_t censuses = 0;    // censuses heard from it, counted up to 2
    };
    struct Remembered {
        uint32_t intervalMs = 0;
    };
    struct Empty {};

    Clock::duration Keep(uint32_t intervalMs) const;
    // Whether `address` left after `when` (what it sent before it left is stale).
    bool LeftSince(uint32_t address, Clock::time_point when);

    CensusSettings m_settings;
    RecentMap<uint32_t, Peer> m_peers{kKept};               // by address, the time last heard
    RecentMap<uint32_t, Remembered> m_memory{kRemembered};  // census senders, the time last heard
    RecentMap<uint32_t, Empty> m_left{kKept};               // the time each said it was leaving
    std::optional<Clock::time_point> m_lastEviction;
    std::optional<Clock::time_point> m_watchedSince;
    uint64_t m_evicted = 0;
};

} // namespace cli
