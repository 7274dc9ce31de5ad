/*
 * Turns a command line into one Options value, or into one line that says why it is refused, and
 * holds the usage text. ParseOptions lets getopt_long walk copies of the arguments and stores
 * values as they come; combinations are judged after the walk, since options may stand in any
 * order. A bad argument does not stop the walk, so a later --help can still win. The short-option
 * string and the long-option table steer both getopt_long and the wording of the messages, so they
 * have to agree. getopt_long keeps its state in globals, so two calls must not run at the same
 * time.
 */
#include "CliOptions.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace cli {
namespace {

// Reads a plain decimal number above 0, at least `least` and at most kMaxListenSeconds, both ends
// included. On failure `seconds` keeps its old value, so a refused option leaves the default in
// place.
bool ParseSeconds(const std::string& text, double& seconds, double least = 0)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false; // no sign, no exponent, no "inf" or "nan", no spaces
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left from an
    // earlier call would refuse a good number.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The character test above lets "1.2.3" and "." through. strtod stops before the end of the
    // first and converts nothing of the second, so `end` gives both away.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value))
        return false;
    // The test against 0 is separate because `least` defaults to 0, and "0" has to be refused
    // there too.
    if (value <= 0 || value < least || value > kMaxListenSeconds)
        return false;
    seconds = value;
    return true;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first: without it the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Matches the whole name, case included, and leaves `format` alone when nothing matches, so an
// error can still be reported in the format chosen before. Quiet is not in the table: "--format
// quiet" is refused, and --quiet is the way to it.
bool ParseFormat(const std::string& text, Format& format)
{
    static const struct {
        const char* name;
        Format format;
    } kFormats[] = {{"text", Format::Text}, {"json", Format::Json}, {"ndjson", Format::Ndjson},
                     {"nagios", Format::Nagios}};
    for (const auto& f : kFormats)
        if (text == f.name) {
            format = f.format;
            return true;
        }
    return false;
}

// A letter followed by ':' takes a value. Each letter here also has a row in kLongOptions with the
// same value rule; a change to one needs the same change in the other.
constexpr const char* kShortOptions = ":hVjeql:f:w:c:I:A"; // ':' first: a missing value returns ':'
// Long options without a short one use values above any character.
constexpr int kWatchOption = 256, kTextfileOption = 257, kCensusMemoryOption = 258, kCensusFloorOption = 259,
              kStaleAfterOption = 260, kFreshOption = 261;
// The last column is what getopt_long returns. For an option with a short form it is that letter,
// so "-j" and "--json" reach the same case in ParseOptions. The row of nulls ends the table for
// getopt_long, and the loops below skip it by its null name.
const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, 'V'},
    {"json", no_argument, nullptr, 'j'},          {"early", no_argument, nullptr, 'e'},
    {"quiet", no_argument, nullptr, 'q'},         {"listen", required_argument, nullptr, 'l'},
    {"format", required_argument, nullptr, 'f'},  {"warning", required_argument, nullptr, 'w'},
    {"critical", required_argument, nullptr, 'c'}, {"watch", required_argument, nullptr, kWatchOption},
    {"textfile", required_argument, nullptr, kTextfileOption}, {"interface", required_argument, nullptr, 'I'},
    {"all-interfaces", no_argument, nullptr, 'A'},            {"census-memory", required_argument, nullptr, kCensusMemoryOption},
    {"census-floor", required_argument, nullptr, kCensusFloorOption}, {"stale-after", required_argument, nullptr, kStaleAfterOption},
    {"fresh", no_argument, nullptr, kFreshOption},
    {nullptr, 0, nullptr, 0},
};

// Finds the long name by the value getopt_long returns, so it serves the options above 255 as well
// as the letters; "?" when no row has that value.
const char* LongName(int shortOption)
{
    for (const option& o : kLongOptions)
        if (o.name && o.val == shortOption)
            return o.name;
    return "?";
}

// Tells the two meanings of getopt_long's ':' result apart: true for an option whose value is
// missing. An unknown character gives false.
bool TakesValue(int optionCharacter)
{
    for (const option& o : kLongOptions)
        if (o.name && o.val == optionCharacter)
            return o.has_arg != no_argument;
    return false;
}

// The message for an option that getopt_long refused. `optionCharacter` is its optopt: 0 for an
// unknown long option, one of ours for a long option given a value it does not take, any other
// character for an unknown short option. `element` is the command-line element it stopped at.
std::string Refused(int optionCharacter, const char* element)
{
    const std::string arg = element ? element : "";
    if (optionCharacter == 0)
        return "unknown option '" + arg + "'";
    // The order matters: strchr converts its argument to char, so 256 would become 0 and match the
    // string's terminator. Skipping the leading ':' and excluding ':' itself keeps "-:" from
    // passing for one of the options. Example: "--json=x" arrives as 'j', is found in the string,
    // and gives "option '--json' takes no value".
    if (optionCharacter > 255 || (std::strchr(kShortOptions + 1, optionCharacter) && optionCharacter != ':'))
        return "option '--" + std::string(LongName(optionCharacter)) + "' takes no value";
    return "unknown option '-" + std::string(1, static_cast<char>(optionCharacter)) + "'";
}

// What a missing value means, for each option that takes one.
std::string MissingValue(int optionCharacter)
{
    switch (optionCharacter) {
    case 'l': return "--listen needs a number of seconds";
    case 'f': return "--format needs one of text, json, ndjson, nagios";
    case 'I': return "--interface needs the name of a network interface";
    case kWatchOption: return "--watch needs a number of seconds";
    default: return "--" + std::string(LongName(optionCharacter)) + " needs a value";
    }
}

// The file name without its folder and without ".exe".
std::string ProgramName(const char* path)
{
    std::string name = path;
    // Looks for both separators on every platform: "C:\bin\check_plugcheck.exe" and
    // "/usr/bin/check_plugcheck" both end as "check_plugcheck".
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (EndsWith(name, ".exe") || EndsWith(name, ".EXE"))
        name.erase(name.size() - 4);
    return name;
}

} // namespace

ParsedOptions ParseOptions(int argc, const char* const* argv)
{
    ParsedOptions parsed;
    Options& o = parsed.options;
    // `listen` and `watch` become true only once their value has parsed, so the checks on
    // combinations can rely on the seconds being in range.
    bool help = false, version = false, listen = false, watch = false, quiet = false, formatGiven = false;
    std::vector<std::string> watchOnly; // options given that only a watch takes
    // Set before the options are read, so --format or --json overrides it. formatGiven stays
    // false, so a format that comes from the program's name does not clash with --quiet.
    if (argc > 0 && ProgramName(argv[0]) == kPluginName)
        o.format = Format::Nagios;
    // Keeps the first message and drops later ones. The order of the checks below therefore
    // decides which of several conflicts is reported.
    auto fail = [&](std::string why) {
        if (parsed.error.empty())
            parsed.error = std::move(why);
    };

    // getopt_long permutes its argv: give it copies it may reorder.
    std::vector<std::string> storage(argv, argv + argc);
    // Pointers into the strings of `storage`, which must not grow or change after this;
    // getopt_long may reorder the pointers without touching the caller's argv.
    std::vector<char*> args;
    for (std::string& s : storage)
        args.push_back(s.data());
    args.push_back(nullptr);
    // Looks at each argument before getopt_long sees any, so the switch counts wherever it stands,
    // even after "--" or in the place of an option's value.
    for (int i = 1; i < argc; ++i)
        help = help || IsPlatformHelpSwitch(argv[i]);

    opterr = 0; // the messages are ours: one line, with the hint after it
    optind = 0; // start over, also when called again (tests)
    for (;;) {
        const int c = getopt_long(argc, args.data(), kShortOptions, kLongOptions, nullptr);
        if (c == -1)
            break;
        // optarg is null for an option without a value, and a std::string must not be built from
        // null.
        const std::string value = optarg ? optarg : "";
        switch (c) {
        case 'h': help = true; break;
        case 'V': version = true; break;
        case 'e': o.early = true; break;
        case 'q': quiet = true; break;
        case 'j':
            // -j and -f write the same field, so the last one given wins: "-j -f text" ends as
            // text.
            o.format = Format::Json;
            formatGiven = true;
            break;
        case 'f':
            if (ParseFormat(value, o.format))
                formatGiven = true;
            else
                fail("--format needs one of text, json, ndjson, nagios, not '" + value + "'");
            break;
        case 'l':
            if (ParseSeconds(value, o.listenSeconds))
                listen = true;
            else
                fail("--listen needs a number of seconds above 0 and at most 604800, not '" + value + "'");
            break;
        case kWatchOption:
            if (ParseSeconds(value, o.watchSeconds, kMinWatchSeconds))
                watch = true;
            else
                fail("--watch needs a number of seconds of at least 2 and at most 604800, not '" + value + "'");
            break;
        case kTextfileOption:
            o.textfile = value;
            break;
        case kCensusMemoryOption:
        case kCensusFloorOption:
        case kStaleAfterOption: {
            const std::string name = std::string("--") + LongName(c);
            double seconds = 0;
            // One parse serves the three census options; `c` then picks the field, and a refused
            // value changes none of them.
            if (!ParseSeconds(value, seconds, 1))
                fail(name + " needs a number of seconds of at least 1 and at most 604800, not '" + value + "'");
            else if (c == kCensusMemoryOption)
                o.censusMemorySeconds = seconds;
            else if (c == kCensusFloorOption)
                o.censusFloorSeconds = seconds;
            else
                o.staleAfterSeconds = seconds;
            // Remembered by name and judged after the loop, because --watch may come later on the
            // line.
            watchOnly.push_back(name);
            break;
        }
        case 'I':
            if (value.empty())
                fail("--interface needs the name of a network interface, not ''");
            else if (std::find(o.interfaces.begin(), o.interfaces.end(), value) == o.interfaces.end())
                o.interfaces.push_back(value);
            break;
        case 'A': o.allInterfaces = true; break;
        case kFreshOption: o.fresh = true; break;
        case 'w':
        case 'c': {
            std::string why;
            std::optional<ThresholdRange> range = ParseThresholdRange(value, why);
            // A refused range is empty, and the assignment below then clears an earlier one for
            // the same option; by then the error is already set.
            if (!range)
                fail(std::string(c == 'w' ? "--warning" : "--critical") + " needs a range such as 0.5, 0.1:, ~:0.5 or "
                     "@0.1:0.5, not '" + value + "': " + why);
            (c == 'w' ? o.warning : o.critical) = std::move(range);
            break;
        }
        case ':': // also a value given to an option that takes none (BSD's getopt_long, mingw-w64)
            fail(TakesValue(optopt) ? MissingValue(optopt) : Refused(optopt, nullptr));
            break;
        default: // '?'
            // getopt_long has already stepped past an unknown long option, so its text is at
            // optind - 1. Refused uses that text just for the long case; a short option is named
            // from optopt.
            fail(Refused(optopt, optind > 0 ? args[optind - 1] : nullptr));
            break;
        }
    }
    // getopt_long has moved the arguments that are not options behind the options, so what is left
    // from optind on is stray, and the program takes none.
    for (int i = optind; i < argc; ++i)
        if (!IsPlatformHelpSwitch(args[i])) // "/?" is read above
            fail("unexpected argument '" + std::string(args[i]) + "'");

    if (listen && o.early)
        fail("--early answers a check; --listen sends nothing");
    if (listen && watch)
        fail("--listen sends nothing; --watch checks: one or the other");
    for (const std::string& name : watchOnly)
        if (!watch)
            fail(name + " sets the census of a watch: it needs --watch");
    if (!o.textfile.empty() && !watch)
        fail("--textfile writes a watch's metrics: it needs --watch");
    if (!o.textfile.empty() && !EndsWith(o.textfile, ".prom"))
        fail("--textfile needs a path ending in .prom (node_exporter reads only those), not '" + o.textfile + "'");
    // Nagios set by the program's name satisfies this too, so check_plugcheck takes -w and -c
    // without --format.
    if ((o.warning || o.critical) && o.format != Format::Nagios)
        fail("--warning and --critical are thresholds of the plugin line: they need --format nagios");
    if (o.format == Format::Nagios && listen)
        fail("--format nagios reports a check or a watch, not a listen");
    if (o.format == Format::Json && watch)
        fail("--format json prints one object at the end; a watch takes text, ndjson or nagios");
    if (listen && o.ChoosesLinks())
        fail("--interface and --all-interfaces choose the links to check; --listen sends nothing");
    if (o.fresh && (listen || watch))
        fail("--fresh asks this host's watch for a check now: it goes with a check, not --listen or --watch");
    // Looks at formatGiven rather than at the format itself, which may be Nagios just from the
    // program's name.
    if (quiet && (formatGiven || listen || watch))
        fail("--quiet prints nothing, so it goes with neither --format, --json, --listen nor --watch");
    // Comes after the threshold check, which therefore still sees the format from before --quiet:
    // under the plugin's name "-q -w 0.5" passes, under another name it is refused.
    if (quiet && !formatGiven)
        o.format = Format::Quiet;

    // Dropping the error here is what lets --help and --version win over bad arguments; with both
    // given, help is shown.
    if (help || version) {
        parsed.error.clear();
        o.mode = help ? Mode::Help : Mode::Version;
    } else {
        // The mode is filled in even when an error is set, so a caller has to look at `error`
        // before acting on it.
        o.mode = listen ? Mode::Listen : watch ? Mode::Watch : Mode::Check;
    }
    return parsed;
}

double Options::StaleAfterSeconds() const
{
    // A given value is taken as it is, even below the least. Otherwise a watch of 10 seconds gives
    // max(120, 40) = 120, and one of 60 seconds gives max(120, 240) = 240; the interval starts to
    // count above 30 seconds.
    return staleAfterSeconds.value_or(std::max(kLeastStaleAfterSeconds, 4 * watchSeconds));
}

std::string UsageText()
{
    // The limits and defaults in this text (2, 120, 300, 86400) are typed by hand. A change to the
    // constants in CliOptions.h has to be repeated here, and for the limits in the messages of
    // ParseOptions as well.
    return "Usage: plugcheck-cli [-e] [-q | -j | -f FORMAT] [-w RANGE] [-c RANGE]\n"
           "       plugcheck-cli (-I NAME)... | -A [-e] [-q | -j | -f FORMAT] [-w RANGE] [-c RANGE]\n"
           "       plugcheck-cli -l SECONDS [-j | -f FORMAT]\n"
           "       plugcheck-cli --watch SECONDS [-I NAME]... [-A] [-e] [-f FORMAT] [--textfile PATH.prom]\n"
           "                     [--census-memory SECONDS] [--census-floor SECONDS] [--stale-after SECONDS]\n"
           "       plugcheck-cli -h | -V\n"
           "\n"
           "Checks the network link: broadcasts this computer's name as one UDP datagram to\n"
           "255.255.255.255:4000 and listens on port 4000 for one second for a datagram of the\n"
           "same length. Prints one line: Plug, No echo, or Socket Error or UnPlug: <reason>.\n"
           "\n"
           "  -I, --interface NAME    check the link NAME (repeatable): the probe leaves by it and\n"
           "                          only an echo that arrives on it counts; one line per link\n"
           "  -A, --all-interfaces    check every broadcast link with an IPv4 address (not loopback,\n"
           "                          point-to-point, /31 or /32 links, bridges without an address or\n"
           "                          whose ports are all virtual and down)\n"
           "  -e, --early             answer as soon as the echo is heard (one second stays the limit)\n"
           "      --fresh             where this host's watch holds port 4000 (a check asks it then):\n"
           "                          ask it for a check now rather than for its last\n"
           "  -q, --quiet             print nothing on standard output; the exit code tells\n"
           "  -f, --format FORMAT     text (one line, the default), json (one object), ndjson\n"
           "                          (one object per line, streamed as things happen) or\n"
           "                          nagios (the monitoring-plugin line; check_plugcheck's default)\n"
           "  -w, --warning RANGE     with nagios: WARNING when the echo time in seconds is\n"
           "                          outside RANGE (plugin syntax: 0.5, 0.1:, ~:0.5, @0.1:0.5)\n"
           "  -c, --critical RANGE    the same for CRITICAL\n"
           "  -j, --json              the same as --format json\n"
           "  -l, --listen SECONDS    send nothing; report each datagram that reaches port 4000\n"
           "                          for SECONDS (Ctrl+C ends it early, with the report)\n"
           "      --watch SECONDS     hold port 4000 and check every SECONDS (at least 2) until\n"
           "                          SIGINT or SIGTERM; report the first verdict and each change;\n"
           "                          a check or a listen on this host then asks the watch\n"
           "      --textfile PATH     with --watch: write Prometheus metrics to PATH (.prom)\n"
           "                          after every check, for node_exporter's textfile collector\n"
           "      --census-memory SECONDS  with --watch: how long a host that sent its census is\n"
           "                          remembered, to report it lost when it goes silent (86400)\n"
           "      --census-floor SECONDS   with --watch: the least time a host that sends no census\n"
           "                          is kept in the census after it was last heard (300)\n"
           "      --stale-after SECONDS    with --watch: the age after which the metrics say this\n"
           "                          watch's file is stale (four intervals, at least 120)\n"
           "  -h, --help              print this help and exit\n"
           "  -V, --version           print the version and exit\n"
           "\n"
           "Exit codes: 0 Plug, 1 no echo, 2 the probe could not be sent,\n"
           "3 could not start (port 4000 taken, no socket library, bad arguments, an\n"
           "interface that does not exist) or\n"
           "standard output could not take the report. With several links, the worst\n"
           "link's: 2 over 1 over 0.\n";
}

} // namespace cli
