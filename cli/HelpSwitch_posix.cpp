// POSIX: --help and -h are the only ways to ask for help.
#include "CliOptions.h"

namespace cli {

bool IsPlatformHelpSwitch(const char* /*arg*/)
{
    return false;
}

} // namespace cli
