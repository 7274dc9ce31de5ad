#pragma once
// plugcheck-cli.exe as a Windows service. The service control manager starts it with --service
// first on its command line (ServiceCommandLine.h); it then runs the watch as the service:
// start pending until the first verdict, running, stop and shutdown taken as the console's
// Ctrl+C (the watch removes its metrics file and writes its last events), stopped with the exit
// code. Its output goes to the Application event log, never to standard output or error, which a
// service does not have. Elsewhere, and without --service, the program runs as usual.
#include <optional>

namespace cli {

// The exit code of the service run when argv asks for one; nothing otherwise.
std::optional<int> RunServiceIfAsked(int argc, const char* const* argv);

} // namespace cli
