/*
 * Moves the calling thread into a network namespace with setns() and keeps a descriptor of the one
 * it left for the way back. setns() acts on the calling thread alone, so a scope must end on the
 * thread that began it.
 */
#include "NamespaceScope.h"

#include "LabError.h"
#include "NetnsGuard.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace lab {

NamespaceScope::NamespaceScope(int nsFd) : m_back(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
    if (m_back < 0)
        throw LabError(std::string("cannot open this thread's network namespace: ") + std::strerror(errno));
    if (::setns(nsFd, CLONE_NEWNET) != 0) {
        const int err = errno;
        ::close(m_back);
        throw LabError(std::string("cannot enter the host's network namespace: ") + std::strerror(err));
    }
    // The destructor does not run when the constructor throws, so the way back is taken here by
    // hand.
    try {
        RequireLabNamespace();
    } catch (...) {
        ::setns(m_back, CLONE_NEWNET);
        ::close(m_back);
        throw;
    }
}

NamespaceScope::~NamespaceScope()
{
    if (::setns(m_back, CLONE_NEWNET) != 0) {
        // The thread would stay in a lab host and later tests would see the wrong network.
        std::fprintf(stderr, "lab: cannot return to the previous network namespace: %s\n", std::strerror(errno));
        std::abort();
    }
    ::close(m_back);
}

} // namespace lab
