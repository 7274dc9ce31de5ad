// The entry point of plugcheck-cli on Linux: the arguments go on as the bytes they are (interface
// names and paths are bytes there).
#include "ProgramMain.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // One heap for the few small allocations of every thread: glibc would otherwise make each
    // thread that allocates its own arena (a 64 MiB reservation, trimmed) as it starts.
    mallopt(M_ARENA_MAX, 1);
#endif
    return cli::ProgramMain(argc, argv);
}
