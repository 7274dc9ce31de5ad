// refuse-netlink [--ioctls-too] PROGRAM [ARGS...]: runs PROGRAM in a sandbox that refuses netlink
// (and with --ioctls-too the interface ioctls as well), for the tests of the programs' carrier
// rule where netlink is refused. See NetlinkRefusal.h.
#include "LabError.h"
#include "NetlinkRefusal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    int first = 1;
    lab::Refuse what = lab::Refuse::Netlink;
    if (argc > 1 && std::strcmp(argv[1], "--ioctls-too") == 0) {
        what = lab::Refuse::NetlinkAndInterfaceIoctls;
        ++first;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: refuse-netlink [--ioctls-too] PROGRAM [ARGS...]\n");
        return 125;
    }
    try {
        lab::RefuseOnThisThread(what);
    } catch (const lab::LabError& e) {
        std::fprintf(stderr, "refuse-netlink: %s\n", e.what());
        return 125;
    }
    ::execvp(argv[first], argv + first);
    std::fprintf(stderr, "refuse-netlink: cannot run %s: %s\n", argv[first], std::strerror(errno));
    return 127;
}
