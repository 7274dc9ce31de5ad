#pragma once
// The command line of plugcheck-cli, read the way Unix tools read theirs (getopt_long): short and
// long options, "--listen 2" and "--listen=2", "-ej", "--" to end the options.
#include "format/ThresholdRange.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class Mode {
    Check,   // one link check (the default)
    Listen,  // --listen SECONDS: send nothing, report what reaches the port
    Help,    // --help, -h (and /? on Windows)
    Version, // --version, -V
    Watch,   // --watch SECONDS: hold the port, check every SECONDS, report each change
};

// How reports are written; the program picks the formatter once from this.
enum class Format {
    Text,   // one line per report (the default)
    Json,   // one JSON object per run
    Ndjson, // one JSON object per line, streamed
    Quiet,  // --quiet: nothing on standard output
    Nagios, // the monitoring-plugin line (the default when called as check_plugcheck)
};

inline constexpr double kDefaultCensusMemorySeconds = 86400;
inline constexpr double kDefaultCensusFloorSeconds = 300;
inline constexpr double kLeastStaleAfterSeconds = 120;

struct Options {
    Mode mode = Mode::Check;
    Format format = Format::Text;
    bool early = false; // --early: answer as soon as the echo is heard
    double listenSeconds = 0;
    double watchSeconds = 0;
    std::string textfile; // --textfile PATH: the watch's Prometheus metrics
    std::optional<ThresholdRange> warning, critical; // on the echo time, in seconds
    // The watch's census: how long a census sender is remembered (to tell it lost), the least
    // time a peer that sends no census is kept, and when the metrics file counts as stale.
    double censusMemorySeconds = kDefaultCensusMemorySeconds;
    double censusFloorSeconds = kDefaultCensusFloorSeconds;
    std::optional<double> staleAfterSeconds; // --stale-after; StaleAfterSeconds() gives the default
    std::vector<std::string> interfaces; // -I NAME, in the order given, each once
    bool allInterfaces = false;          // -A: every broadcast link with an IPv4 address
    bool fresh = false; // --fresh: where the host's watch answers, a check of its own now
    // Whether the check probes chosen links rather than the one the route names.
    bool ChoosesLinks() const { return allInterfaces || !interfaces.empty(); }
    // --stale-after, or four intervals and at least two minutes.
    double StaleAfterSeconds() const;
};

// The longest --listen, and the longest time between a watch's checks: a week.
inline constexpr double kMaxListenSeconds = 7 * 24 * 3600;
// The shortest time between a watch's checks: a check takes one second.
inline constexpr double kMinWatchSeconds = 2;

// The name under which the program speaks the monitoring-plugin line by default.
inline constexpr const char* kPluginName = "check_plugcheck";

struct ParsedOptions {
    Options options;
    std::string error; // not empty: the arguments are bad; one line that says why
};

// Reads argv[1..argc-1]; argv[0] only for its name (check_plugcheck). --help and --version win over everything else on the line, bad
// arguments included. Otherwise the first bad argument is the error; options.format then still
// holds the format asked for, so that the failure can be reported in it.
ParsedOptions ParseOptions(int argc, const char* const* argv);

// The usage text that --help prints.
std::string UsageText();

// Whether `arg` asks for help in the platform's own way beside --help (Windows: /?).
bool IsPlatformHelpSwitch(const char* arg);

} // namespace cli
