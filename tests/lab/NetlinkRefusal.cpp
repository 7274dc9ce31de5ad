/*
 * Builds a small BPF program and installs it as a seccomp filter, which the kernel then runs for
 * each system call of the thread. It checks the architecture, the call number and one argument,
 * and ends in "allow" or in EACCES. Jumps count instructions forwards, so adding or removing one
 * means adjusting the jumps that cross it.
 */
#include "NetlinkRefusal.h"

#include "LabError.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace lab {
namespace {

#if defined(__x86_64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
// Zero stands for "no filter here" and makes RefuseOnThisThread() throw before it builds anything.
constexpr uint32_t kArchitecture = 0;
#endif

constexpr unsigned long kInterfaceIoctls[] = {SIOCGIFCONF, SIOCGIFFLAGS,   SIOCGIFINDEX, SIOCGIFNAME,
                                              SIOCGIFNETMASK, SIOCGIFADDR, SIOCETHTOOL};

sock_filter Load(size_t offset)
{
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(offset));
}

sock_filter Return(uint32_t action)
{
    return BPF_STMT(BPF_RET | BPF_K, action);
}

// Skips the next instruction unless the accumulator equals `value`.
sock_filter SkipUnlessEqual(uint32_t value)
{
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1);
}

// The low 32 bits of argument `n` (little-endian: they come first).
size_t Argument(int n)
{
    // The arguments start at byte 16 and take 8 bytes each, so argument 1 is at 24.
    return offsetof(seccomp_data, args) + static_cast<size_t>(n) * sizeof(uint64_t);
}

} // namespace

void RefuseOnThisThread(Refuse what)
{
    if (kArchitecture == 0)
        throw LabError("no seccomp filter for netlink on this architecture");
    const uint32_t refuse = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
    // A matching architecture jumps over the first "allow". A call other than socket() skips three
    // instructions, the load, the compare and the refusal, and lands on whatever follows this
    // list.
    std::vector<sock_filter> program{
        Load(offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        Return(SECCOMP_RET_ALLOW),
        // socket(AF_NETLINK, ...)
        Load(offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 3),
        Load(Argument(0)),
        SkipUnlessEqual(AF_NETLINK),
        Return(refuse),
    };
    if (what == Refuse::NetlinkAndInterfaceIoctls) {
        // The accumulator may hold socket()'s first argument by now, so the call number is loaded
        // again.
        program.push_back(Load(offsetof(seccomp_data, nr)));
        // Skips the load and two instructions per request: 1 + 2 * 7 = 15, which ends at the final
        // "allow".
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 0,
                                   static_cast<uint8_t>(1 + 2 * std::size(kInterfaceIoctls))));
        program.push_back(Load(Argument(1)));
        for (unsigned long request : kInterfaceIoctls) {
            program.push_back(SkipUnlessEqual(static_cast<uint32_t>(request)));
            program.push_back(Return(refuse));
        }
    }
    program.push_back(Return(SECCOMP_RET_ALLOW));

    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Without privileges the kernel takes a filter only after no_new_privs is set.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0)
        throw LabError(std::string("cannot install the seccomp filter that refuses netlink: ") + std::strerror(errno));
}

} // namespace lab
