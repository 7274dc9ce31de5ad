#pragma once
// plugcheck-cli.exe as a Windows service. The service control manager starts it with --service
// first on its command line (ServiceCommandLine.h); it then runs the watch as the service:
// start pending until the first verdict, running, stop and shutdown taken as the console's
// Ctrl+C (the watch removes its metrics file and writes its last events), stopped with the exit
// code. Its output goes to the Application event log, never to standard output or error, which a
// service does not have. Elsewhere, and without --service, the program runs as usual.
#include <optional>
#include <string>

namespace cli {

// The exit code of the service run when argv asks for one; nothing otherwise.
std::optional<int> RunServiceIfAsked(int argc, const char* const* argv);

// Under systemd, when the unit lets it (NotifyAccess=, which gives $NOTIFY_SOCKET): `line`, why a
// watch could not start, becomes the unit's status. `systemctl status` shows journal lines from
// the unit's last start only, and a unit waiting RestartSec to start again has left its failed
// start behind; its status stays until the next start. Windows: the service reports its own.
#ifdef _WIN32
inline void TellServiceManagerWhy(const std::string&) {}
#else
void TellServiceManagerWhy(const std::string& line);
#endif

} // namespace cli
