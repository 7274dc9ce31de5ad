#include "NetnsGuard.h"

#include "LabError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

namespace lab {
namespace {

// The inode of a network namespace file, or 0 when it cannot be read.
ino_t NamespaceInode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The parent of `pid` from /proc/PID/stat (the field after the parenthesised command), or 0.
pid_t ParentOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

ino_t FindMachineNamespace()
{
    if (const ino_t init = NamespaceInode("/proc/1/ns/net"))
        return init;
    // PID 1 is out of reach (a sandbox, a user namespace): the outermost ancestor we can read
    // stands in for it; as a last resort, the namespace this process started in.
    ino_t outermost = NamespaceInode("/proc/self/ns/net");
    for (pid_t p = ParentOf(::getpid()); p > 1; p = ParentOf(p))
        if (const ino_t ns = NamespaceInode("/proc/" + std::to_string(p) + "/ns/net"))
            outermost = ns;
    return outermost;
}

std::atomic<ino_t> g_home{0};

// Computed at start-up, before any thread could have left the machine's namespace.
[[maybe_unused]] const ino_t g_machineAtStart = MachineNamespace();

void Refuse(const char* what)
{
    throw LabError(std::string("lab guard: ") + what +
                   "; refusing to go on (test traffic stays inside the lab's private namespaces)");
}

} // namespace

ino_t MachineNamespace()
{
    static const ino_t machine = FindMachineNamespace();
    return machine;
}

void RefuseCurrentNamespaceToo()
{
    g_home = NamespaceInode("/proc/thread-self/ns/net");
}

void RequireLabNamespace()
{
    if (MachineNamespace() == 0)
        Refuse("cannot tell which network namespace is the machine's own");
    const ino_t current = NamespaceInode("/proc/thread-self/ns/net");
    if (current == 0)
        Refuse("cannot read this thread's network namespace");
    if (current == MachineNamespace())
        Refuse("this thread is in the machine's own network namespace");
    if (current == g_home)
        Refuse("this thread is in the test process's home namespace, not in a lab host");
}

void RequireLabNamespace(int nsFd)
{
    struct stat st {};
    if (MachineNamespace() == 0)
        Refuse("cannot tell which network namespace is the machine's own");
    if (::fstat(nsFd, &st) != 0)
        Refuse("cannot read the host's network namespace");
    if (st.st_ino == MachineNamespace() || st.st_ino == g_home)
        Refuse("the host is the machine's own network namespace, or the test process's home");
}

} // namespace lab
