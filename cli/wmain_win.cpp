// The entry point of plugcheck-cli.exe (console subsystem, linked with -municode): the arguments
// as the system holds them, UTF-16, passed on as UTF-8. A narrow main would get them in the
// system's code page, where an adapter's friendly name outside that code page ("Подключение по
// локальной сети" on a Western system) arrives as question marks, and one inside it ("Connexion
// au réseau local") in bytes that the adapter list, which is UTF-8, does not hold.
#include "ProgramMain.h"

#include "os/WideText_win.h"

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(os::Utf8FromWide(argv[i]));
    std::vector<const char*> pointers;
    for (const std::string& a : arguments)
        pointers.push_back(a.c_str());
    pointers.push_back(nullptr);
    return cli::ProgramMain(argc, pointers.data());
}
