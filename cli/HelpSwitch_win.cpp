// Windows: console programs answer /? with their help.
#include "CliOptions.h"

#include <cstring>

namespace cli {

bool IsPlatformHelpSwitch(const char* arg)
{
    return std::strcmp(arg, "/?") == 0;
}

} // namespace cli
