// POSIX: no services of this kind (systemd runs the watch as it is); --service is then an unknown
// option like any other.
#include "service/WatchService.h"

namespace cli {

std::optional<int> RunServiceIfAsked(int, const char* const*)
{
    return std::nullopt;
}

} // namespace cli
