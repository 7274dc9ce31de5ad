#pragma once
// What plugcheck-cli's entry point runs, on every platform: the service when the command line asks
// for one, the program otherwise, and the last word on a failure that nothing else caught. The
// entry point itself is the platform's (main_posix.cpp, wmain_win.cpp).

namespace cli {

// Runs the program for `argv` (UTF-8 on Windows, the bytes as given elsewhere) and returns its
// exit code.
int ProgramMain(int argc, const char* const* argv);

} // namespace cli
