/*
 * Turns a service's command line into that of an ordinary watch and checks that a service can run
 * it. The arguments after the switch are parsed twice, once with the plugin format put in front
 * and once as given, and the first objection found becomes the one error line.
 */
#include "service/ServiceCommandLine.h"

#include <cstdio>

namespace cli {

bool IsServiceCommandLine(int argc, const char* const* argv)
{
    // The string_view makes this a comparison of text, not of pointers; argc is tested first, so
    // argv[1] is read only when it exists.
    return argc >= 2 && argv[1] == kServiceSwitch;
}

namespace {

ParsedOptions Parse(const std::vector<std::string>& arguments)
{
    std::vector<const char*> pointers;
    for (const std::string& a : arguments)
        pointers.push_back(a.c_str());
    return ParseOptions(static_cast<int>(pointers.size()), pointers.data());
}

} // namespace

ServiceWatch ReadServiceCommandLine(int argc, const char* const* argv)
{
    const std::string program = argc > 0 ? argv[0] : "plugcheck-cli";
    std::vector<std::string> own = {program};
    for (int i = 2; i < argc; ++i)
        own.push_back(argv[i]);
    // The plugin line by default: it comes before the service's own options, so that a --format
    // among them takes its place (and is refused below unless it is the same).
    ServiceWatch watch;
    watch.arguments = {program, "--format", "nagios"};
    // "plugcheck-cli.exe --service --watch 30" becomes "plugcheck-cli.exe --format nagios --watch
    // 30". `own` holds at least the program, so begin() + 1 is valid even without options.
    watch.arguments.insert(watch.arguments.end(), own.begin() + 1, own.end());

    const ParsedOptions parsed = Parse(watch.arguments);
    watch.options = parsed.options;
    const ParsedOptions asGiven = Parse(own); // what the arguments ask for, before the default format
    // Tested before parsed.error, so that a missing --watch is named as such and not hidden behind
    // an objection to the --format added above.
    if (asGiven.error.empty() && asGiven.options.mode != Mode::Watch)
        watch.error = "a service runs a watch: give --watch SECONDS after --service";
    else if (!parsed.error.empty())
        watch.error = parsed.error;
    else if (parsed.options.mode != Mode::Watch)
        watch.error = "a service runs a watch: give --watch SECONDS after --service";
    else if (parsed.options.format != Format::Nagios)
        watch.error = "a service writes its changes to the event log as plugin lines: leave --format out, or give nagios";
    return watch;
}

std::string DescribeWatch(const Options& options)
{
    char seconds[32];
    // %g drops trailing zeros: 30 reads "30" and 0.5 reads "0.5".
    std::snprintf(seconds, sizeof seconds, "%g", options.watchSeconds);
    std::string text = std::string("checks every ") + seconds + " s";
    text += options.textfile.empty() ? ", no metrics file" : ", metrics in " + options.textfile;
    if (options.early)
        text += ", early answers";
    if (options.warning)
        text += ", warning range " + options.warning->text + " s";
    if (options.critical)
        text += ", critical range " + options.critical->text + " s";
    return text;
}

} // namespace cli
