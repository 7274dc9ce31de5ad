#pragma once
// The command line that the service control manager starts plugcheck-cli.exe with:
//   plugcheck-cli.exe --service --watch SECONDS [--textfile PATH] [--early] [-w RANGE] [-c RANGE]
// --service comes first and makes the program a service; the rest is the watch it runs. A
// service has no standard output: the watch's changes go to the event log as plugin lines, one
// event each, so the format is the plugin line's (--format may be left out, or be nagios).
#include "CliOptions.h"

#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr std::string_view kServiceSwitch = "--service";
// The service's name as the installer registers it, and the name of its event source.
inline constexpr const char* kServiceName = "plugcheck";

// Whether the program was started as a service: --service is its first argument.
bool IsServiceCommandLine(int argc, const char* const* argv);

struct ServiceWatch {
    std::vector<std::string> arguments; // the watch's command line: the program, then its options
    Options options;
    std::string error; // not empty: no watch that a service can run; one line that says why
};

// The watch that the service command line asks for.
ServiceWatch ReadServiceCommandLine(int argc, const char* const* argv);

// What the watch does, in words for its first event: "checks every 30 s, metrics in PATH".
std::string DescribeWatch(const Options& options);

} // namespace cli
