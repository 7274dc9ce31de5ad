#pragma once
// The command line of plugcheck-cli, read the way Unix tools read theirs (getopt_long): short and
// long options, "--listen 2" and "--listen=2", "-ej", "--" to end the options.
#include <string>

namespace cli {

enum class Mode {
    Check,   // one link check (the default)
    Listen,  // --listen SECONDS: send nothing, report what reaches the port
    Help,    // --help, -h (and /? on Windows)
    Version, // --version, -V
};

// How reports are written; the program picks the formatter once from this.
enum class Format {
    Text,   // one line per report (the default)
    Json,   // one JSON object per run
    Ndjson, // one JSON object per line, streamed
    Quiet,  // --quiet: nothing on standard output
};

struct Options {
    Mode mode = Mode::Check;
    Format format = Format::Text;
    bool early = false; // --early: answer as soon as the echo is heard
    double listenSeconds = 0;
};

// The longest --listen: a week.
inline constexpr double kMaxListenSeconds = 7 * 24 * 3600;

struct ParsedOptions {
    Options options;
    std::string error; // not empty: the arguments are bad; one line that says why
};

// Reads argv[1..argc-1]. --help and --version win over everything else on the line, bad
// arguments included. Otherwise the first bad argument is the error; options.format then still
// holds the format asked for, so that the failure can be reported in it.
ParsedOptions ParseOptions(int argc, const char* const* argv);

// The usage text that --help prints.
std::string UsageText();

// Whether `arg` asks for help in the platform's own way beside --help (Windows: /?).
bool IsPlatformHelpSwitch(const char* arg);

} // namespace cli
