#pragma once
// plugcheck-cli: the window's link check for scripts, servers and monitoring. The same check
// core, UDP component and hand-over as the window, a report in the chosen format, and an exit
// code: 0 Plug, 1 no echo, 2 the probe could not be sent, 3 could not start or could not write.
#include "output/ErrorOutput.h"
#include "output/OutputChannel.h"

#include <memory>

namespace cli {

// Runs the program for argv and returns its exit code. Reports go to `out` through the program's
// writer (OutputWriter); reasons, hints and write errors go to `err`.
int RunCli(int argc, const char* const* argv, std::shared_ptr<IOutputChannel> out, ErrorOutput& err);

} // namespace cli
