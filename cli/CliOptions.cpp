#include "CliOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace cli {
namespace {

bool ParseSeconds(const std::string& text, double& seconds)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false; // no sign, no exponent, no "inf" or "nan", no spaces
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value))
        return false;
    if (value <= 0 || value > kMaxListenSeconds)
        return false;
    seconds = value;
    return true;
}

} // namespace

ParsedOptions ParseOptions(int argc, const char* const* argv)
{
    ParsedOptions parsed;
    Options& o = parsed.options;
    bool help = false, version = false, listen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--early") {
            o.early = true;
        } else if (arg == "--json") {
            o.json = true;
        } else if (arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--listen" || arg.substr(0, 9) == "--listen=") {
            std::string value;
            if (arg == "--listen") {
                if (i + 1 >= argc) {
                    parsed.error = "--listen needs a number of seconds";
                    return parsed;
                }
                value = argv[++i];
            } else {
                value = std::string(arg.substr(9));
            }
            if (!ParseSeconds(value, o.listenSeconds)) {
                parsed.error = "--listen needs a number of seconds above 0 and at most 604800, not '" + value + "'";
                return parsed;
            }
            listen = true;
        } else if (arg.substr(0, 1) == "-") {
            parsed.error = "unknown option '" + std::string(arg) + "'";
            return parsed;
        } else {
            parsed.error = "unexpected argument '" + std::string(arg) + "'";
            return parsed;
        }
    }
    if (listen && o.early) {
        parsed.error = "--early answers a check; --listen sends nothing";
        return parsed;
    }
    // --help and --version win over everything else, as users expect.
    o.mode = help ? Mode::Help : version ? Mode::Version : listen ? Mode::Listen : Mode::Check;
    return parsed;
}

std::string UsageText()
{
    return "Usage: plugcheck-cli [--early] [--json]\n"
           "       plugcheck-cli --listen SECONDS [--json]\n"
           "       plugcheck-cli --help | --version\n"
           "\n"
           "Checks the network link: broadcasts this computer's name as one UDP datagram to\n"
           "255.255.255.255:4000 and listens on port 4000 for one second for a datagram of the\n"
           "same length. Prints one line: Plug, No echo, or Socket Error or UnPlug: <reason>.\n"
           "\n"
           "  --early            answer as soon as the echo is heard (one second stays the limit)\n"
           "  --json             print one JSON object instead of the line\n"
           "  --listen SECONDS   send nothing; print each datagram that reaches port 4000 for\n"
           "                     SECONDS (Ctrl+C ends it early)\n"
           "  --help             print this help and exit\n"
           "  --version          print the version and exit\n"
           "\n"
           "Exit codes: 0 Plug, 1 no echo, 2 the probe could not be sent,\n"
           "3 could not start (port 4000 taken, no socket library, bad arguments).\n";
}

} // namespace cli
