#pragma once
// plugcheck-cli: the window's link check for scripts, servers and monitoring. The same check
// core, UDP component and hand-over as the window, one line or one JSON object out, and an exit
// code: 0 Plug, 1 no echo, 2 the probe could not be sent, 3 could not start.
#include <iosfwd>

namespace cli {

// Runs the program for argv and returns its exit code. The verdict and --help go to `out`;
// the usage after bad arguments and start-up failures go to `err`.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace cli
