#pragma once
// The command line of plugcheck-cli.
#include <string>

namespace cli {

enum class Mode {
    Check,   // one link check (the default)
    Listen,  // --listen SECONDS: send nothing, report what reaches the port
    Help,    // --help
    Version, // --version
};

struct Options {
    Mode mode = Mode::Check;
    bool early = false; // --early: answer as soon as the echo is heard
    bool json = false;  // --json: one JSON object instead of one line
    double listenSeconds = 0;
};

// The longest --listen: a week.
inline constexpr double kMaxListenSeconds = 7 * 24 * 3600;

struct ParsedOptions {
    Options options;
    std::string error; // not empty: the arguments are bad; it says why
};

// Reads argv[1..argc-1]. Options may come in any order and more than once; --listen takes its
// value as the next argument or after '=', a number of seconds above 0 and up to a week.
ParsedOptions ParseOptions(int argc, const char* const* argv);

// The usage text that --help prints and that bad arguments bring to stderr.
std::string UsageText();

} // namespace cli
