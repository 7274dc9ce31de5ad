#pragma once
// What plugcheck-cli reports: a check, or a listen and the datagrams it heard. The reports hold
// what happened, bytes as they came; the formats (ReportFormat.h) decide how it is written.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

inline constexpr int kExitPlug = 0;
inline constexpr int kExitNoEcho = 1;
inline constexpr int kExitNotSent = 2;       // Socket Error or UnPlug
inline constexpr int kExitCouldNotStart = 3; // port taken, no socket library, bad arguments, no output

using WallClock = std::chrono::system_clock;

enum class CheckStatus {
    Plug,          // the echo was heard
    NoEcho,        // nothing of the probe's length came back within the second
    NotSent,       // the probe could not be sent (Socket Error or UnPlug)
    CouldNotStart, // no check ran: port taken, no socket library, bad arguments
};

int ExitCode(CheckStatus status);
// The human text: "Plug", "No echo", "Socket Error or UnPlug", "Could not start".
const char* VerdictText(CheckStatus status);
// The stable word for programs: "plug", "no_echo", "not_sent", "could_not_start".
const char* StatusWord(CheckStatus status);

// One datagram that reached port 4000.
struct HeardDatagram {
    WallClock::time_point time; // when it was handed to the main thread
    std::string address;
    uint16_t port = 0;
    std::string bytes; // exactly as they came
    bool echo = false; // it counted as the check's echo (its length was the name's)
};

// How many heard datagrams a report keeps; all are counted.
inline constexpr size_t kHeardKept = 64;

// The first kHeardKept datagrams heard and the count of all, so that a flood cannot grow a report.
class HeardList {
public:
    void Add(HeardDatagram datagram);
    const std::vector<HeardDatagram>& Kept() const { return m_kept; }
    uint64_t Total() const { return m_total; }
    // The count of all, as another process kept it (never fewer than those kept here).
    void Counted(uint64_t total) { m_total = total < m_kept.size() ? m_kept.size() : total; }

private:
    std::vector<HeardDatagram> m_kept;
    uint64_t m_total = 0;
};

// Whether the check could read the link state that decides whether a probe may go out (Linux's
// carrier rule); see udp/LinkState.h.
enum class LinkState {
    NotNeeded, // no check ran, or the platform needs no lookup
    Read,
    Unread, // the probe went out without the carrier rule: a pulled cable may still answer
};

// One chosen link's part of a check with -I or -A: its probe went out that interface alone and
// only a datagram that arrived on it counted as its echo.
struct LinkReport {
    std::string name;
    uint32_t index = 0;  // 0 when the interface is gone
    std::string address; // its IPv4 address; "" when it has none
    std::string network; // its IPv4 network in CIDR; the last one it had when it lost its address
    CheckStatus status = CheckStatus::NotSent;
    std::optional<double> echoSeconds;
    std::string error; // why it was not sent
    LinkState linkState = LinkState::Read;
    size_t peers = 0; // distinct other hosts heard on this interface during the check
    size_t peersOwnNetwork = 0;    // of them, inside `network`
    size_t peersOtherNetworks = 0; // and outside it
    uint64_t censusDatagrams = 0;  // census datagrams heard on it: counted, never listed
};

// A report that this host's watch gave (its port taken, a check asks the watch).
struct FromWatch {
    double ageSeconds = 0;      // since the watch's check ended
    double intervalSeconds = 0; // between the watch's checks
};

struct CheckReport {
    CheckStatus status = CheckStatus::CouldNotStart;
    bool portTaken = false;                      // could not start: another program holds port 4000
    std::optional<WallClock::time_point> time;  // when the check started; none when none ran
    std::optional<std::string> computerName;     // the name the probe carried; none when unread
    std::optional<double> elapsedMs;             // from the name query to the verdict
    std::optional<double> echoSeconds;           // from the check's start to its first echo
    std::string error;                           // the reason; empty when there is none
    LinkState linkState = LinkState::NotNeeded;
    HeardList heard;
    size_t peers = 0; // distinct senders heard during the check, other than this host
    size_t peersOwnNetwork = 0;    // of them, inside the route's link's network
    size_t peersOtherNetworks = 0; // and outside it
    uint64_t censusDatagrams = 0;  // census datagrams heard: counted, never listed in `heard`
    // With -I or -A: each chosen link, and the fields above describe the whole check (the worst
    // link's status, the slowest echo, the hosts heard on any link); empty for a check along the route.
    std::vector<LinkReport> links;
    std::optional<FromWatch> fromWatch; // the watch's check, not this program's
};

// The worse of two statuses of a check's links: not sent over no echo over Plug.
CheckStatus WorseStatus(CheckStatus a, CheckStatus b);
// The worse of two monitoring-plugin states, as plugins combine them: CRITICAL (2) over WARNING
// (1) over UNKNOWN (3) over OK (0).
int WorseState(int a, int b);
// Fills a check's whole-check fields from its links (see CheckReport::links).
void SummariseLinks(CheckReport& report);

// The stable word for a link state: "not_needed", "read", "unread".
const char* LinkStateWord(LinkState state);

// What a watched link's census found changed.
enum class CensusEvent {
    Hearing,      // it had heard other hosts and now hears none within the window, or hears them again
    WrongSegment, // it hears only hosts of other networks (`hearing` true), or no longer (false)
    Stranger,     // it hears a host of another network among its own: `address` (false: no longer)
    Unheard,      // census senders are heard, and none of them hears this host (false: heard again)
    Lost,         // `address` sent its census within the memory and is not heard now (false: back)
};

// A watched link whose census changed.
struct CensusChange {
    WallClock::time_point time; // of the check that found it
    std::string link;           // the interface; "" for the route's link before it was known
    std::string network;
    size_t peers = 0; // heard within the window now; 0 when it stopped hearing
    bool hearing = false; // the event holds now (for Hearing: it hears other hosts)
    double windowSeconds = 0;
    CensusEvent event = CensusEvent::Hearing;
    std::string address;          // Stranger, Lost: the host
    size_t peersOwnNetwork = 0;
    size_t peersOtherNetworks = 0;
    size_t heardBy = 0;
    size_t censusSenders = 0;
    size_t lostTotal = 0;     // hosts lost on the link now, all of them
    double memorySeconds = 0; // Lost: how long a census sender is remembered (0: unknown)
};

// One watched link's census as this host's watch answers a listen: the hosts heard on it.
struct WatchedLink {
    std::string interface; // "" for the route's link before it was known
    std::string network;
    std::string address;
    std::vector<std::string> peers; // heard within the census window, in address order
    size_t heardBy = 0;             // hosts whose census lists this host
    size_t censusSenders = 0;
    size_t lostTotal = 0;
    std::vector<std::string> lost; // the first few, by address
};

// What a listen reports on a host whose watch holds the port: the watch's census of each link.
struct CensusReport {
    FromWatch fromWatch;
    double windowSeconds = 0; // how far back a host counts as heard
    std::vector<WatchedLink> links;
};

struct ListenReport {
    int exitCode = kExitPlug;
    double seconds = 0;
    std::string error;
    HeardList heard;
    uint64_t censusDatagrams = 0; // watches' census datagrams: counted, never listed
    uint64_t dropped = 0;     // lines that standard output did not take in time
    bool interrupted = false; // a signal (or the console) ended it before its time
};

} // namespace cli
