/*
 * Builds throwaway network namespaces for tests by running a shell script and the ip tool as child
 * processes, and keeps an open descriptor for each host. The constructor clears leftovers of dead
 * processes, has the script bring the lab up, then opens and checks both namespaces; TearDown
 * undoes this. Host names are checked before a namespace name or descriptor is handed out. A
 * process without root has to call EnterUserNamespaceIfUnprivileged before it makes a Lab, because
 * that call gives it the root identity and the writable /run used here.
 */
#include "Lab.h"

#include "NetnsGuard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <tuple>

namespace lab {
namespace {

constexpr const char* kScript = PLUGCHECK_LAB_SCRIPT;
// Limits each command started through Run, so it covers the single ip calls as well as the script.
constexpr std::chrono::seconds kScriptTimeout{60};

// Numbers the labs of this process from 1: process 4711 names its first two pc4711x1 and pc4711x2.
std::atomic<int> g_labsMade{0};
std::string g_userNamespaceProblem;

// Stricter than CheckHost: a host made by AddHost passes there but is refused here.
void CheckAOrB(std::string_view host)
{
    if (host != "a" && host != "b")
        throw LabError("lab host '" + std::string(host) + "' has no link of the lab's own (those are a and b)");
}

bool WriteFile(const char* path, const std::string& text)
{
    // The text stays in the stream's buffer until the flush, so a refusal by the kernel shows up
    // in the returned state instead of being lost in the destructor.
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

} // namespace

std::optional<std::string> Lab::Unavailable()
{
    // Also true for an ordinary user once EnterUserNamespaceIfUnprivileged has mapped that user to
    // root.
    if (::geteuid() == 0)
        return std::nullopt;
    return "the network lab needs root, or an unprivileged user namespace, and neither is available" +
           (g_userNamespaceProblem.empty() ? std::string() : " (" + g_userNamespaceProblem + ")");
}

Lab::Lab()
{
    RemoveStaleLabs();
    m_name = "pc" + std::to_string(::getpid()) + "x" + std::to_string(++g_labsMade);
    Script({"up", m_name});
    m_fdA = ::open(("/run/netns/" + Namespace("a")).c_str(), O_RDONLY | O_CLOEXEC);
    m_fdB = ::open(("/run/netns/" + Namespace("b")).c_str(), O_RDONLY | O_CLOEXEC);
    try {
        if (m_fdA < 0 || m_fdB < 0)
            throw LabError("cannot open the namespaces of lab " + m_name + ": " + std::strerror(errno));
        RequireLabNamespace(m_fdA);
        RequireLabNamespace(m_fdB);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the descriptors and the namespaces
        // have to be released here.
        TearDown();
        throw;
    }
}

Lab::~Lab()
{
    TearDown();
}

// Can run twice without harm: descriptors are reset to -1, the added hosts are cleared and the
// name is emptied, so a second call finds nothing to do. Failures of the script are only printed,
// since an exception must not leave the destructor.
void Lab::TearDown()
{
    for (int* fd : {&m_fdA, &m_fdB})
        if (*fd >= 0)
            ::close(std::exchange(*fd, -1));
    for (auto& [host, fd] : m_moreHosts)
        ::close(fd);
    m_moreHosts.clear();
    if (m_name.empty())
        return;
    try {
        Script({"down", std::exchange(m_name, {})});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lab: %s\n", e.what());
    }
}

std::string Lab::Namespace(std::string_view host) const
{
    CheckHost(host);
    return m_name + "-" + std::string(host);
}

std::string Lab::Address(std::string_view host)
{
    CheckAOrB(host);
    return host == "a" ? "198.51.100.1" : "198.51.100.2";
}

int Lab::HostFd(std::string_view host) const
{
    CheckHost(host);
    if (host == "a" || host == "b")
        return host == "a" ? m_fdA : m_fdB;
    for (const auto& [name, fd] : m_moreHosts)
        if (name == host)
            return fd;
    return -1; // not reached: CheckHost
}

void Lab::CheckHost(std::string_view host) const
{
    if (host == "a" || host == "b")
        return;
    for (const auto& added : m_moreHosts)
        if (added.first == host)
            return;
    throw LabError("unknown lab host '" + std::string(host) + "' (hosts are a, b and those added)");
}

void Lab::AddHost(std::string_view host)
{
    Script({"host", m_name, std::string(host)});
    // The name is put together by hand because Namespace() would throw: the host is not in
    // m_moreHosts yet.
    const int fd = ::open(("/run/netns/" + m_name + "-" + std::string(host)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw LabError("cannot open the namespace of lab host " + std::string(host) + ": " + std::strerror(errno));
    // Recorded before the guard check, so that TearDown closes the descriptor even if the check
    // throws.
    m_moreHosts.emplace_back(std::string(host), fd);
    RequireLabNamespace(fd);
}

void Lab::Link(std::string_view hostA, std::string_view interfaceA, std::string_view addressA,
               std::string_view hostB, std::string_view interfaceB, std::string_view addressB)
{
    // Both ends are made inside their namespaces, so parallel labs never share an interface name.
    Run({"ip", "link", "add", std::string(interfaceA), "netns", Namespace(hostA), "type", "veth", "peer", "name",
         std::string(interfaceB), "netns", Namespace(hostB)});
    for (const auto& [host, interface, address] :
         {std::tuple{hostA, interfaceA, addressA}, std::tuple{hostB, interfaceB, addressB}}) {
        if (!address.empty())
            Ip(host, {"addr", "add", std::string(address), "dev", std::string(interface)});
        Ip(host, {"link", "set", std::string(interface), "up"});
    }
}

void Lab::Ip(std::string_view host, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"ip", "-n", Namespace(host)};
    argv.insert(argv.end(), args.begin(), args.end());
    Run(argv);
}

void Lab::Unplug(std::string_view host)
{
    CheckAOrB(host);
    Script({"unplug", m_name, std::string(host)});
}

void Lab::Plug(std::string_view host)
{
    CheckAOrB(host);
    Script({"plug", m_name, std::string(host)});
}

void Lab::LoopbackOnly(std::string_view host)
{
    CheckAOrB(host);
    Script({"loopback-only", m_name, std::string(host)});
}

LabProcess Lab::Spawn(std::string_view host, const std::vector<std::string>& argv, const Environment& env)
{
    const int fd = HostFd(host);
    RequireLabNamespace(fd);
    return LabProcess::Start(argv, env, fd);
}

void Lab::Script(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"bash", kScript};
    argv.insert(argv.end(), args.begin(), args.end());
    Run(argv);
}

void Lab::Run(const std::vector<std::string>& argv)
{
    LabProcess process = LabProcess::Start(argv, {}, -1);
    const int code = process.Wait(kScriptTimeout);
    if (code != 0)
        throw LabError("'" + process.CommandLine() + "' failed with exit code " + std::to_string(code) + ":\n" +
                       process.Output());
}

// Finds leftovers by the process id inside the namespace name. Several hosts of one lab give the
// same lab name, and the set reduces them to a single "down" each. A lab that cannot be removed is
// reported and does not stop the others.
void Lab::RemoveStaleLabs()
{
    // Labs of test processes that are gone (a crash, a kill at the CTest timeout).
    static const std::regex ours("pc([0-9]+)x[0-9]+-([a-z][a-z0-9]*)");
    std::set<std::string> stale;
    if (DIR* dir = ::opendir("/run/netns")) {
        while (const dirent* entry = ::readdir(dir)) {
            std::cmatch m;
            const std::string name = entry->d_name;
            if (!std::regex_match(entry->d_name, m, ours))
                continue;
            const pid_t owner = static_cast<pid_t>(std::stol(m[1].str()));
            // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH
            // counts as gone; EPERM means it is alive under another user, so its lab stays.
            if (owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
                stale.insert(name.substr(0, name.size() - m[2].length() - 1));
        }
        ::closedir(dir);
    }
    for (const std::string& name : stale) {
        try {
            Script({"down", name});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "lab: could not remove the stale lab %s: %s\n", name.c_str(), e.what());
        }
    }
}

std::optional<std::string> EnterUserNamespaceIfUnprivileged()
{
    MachineNamespace(); // settle the guard's reference while the ancestors are still in sight
    if (::geteuid() == 0)
        return std::nullopt;
    auto fail = [](const std::string& what) {
        g_userNamespaceProblem = what + ": " + std::strerror(errno);
        return g_userNamespaceProblem;
    };
    // Read before unshare, because inside the new user namespace the ids show as the overflow id
    // until the maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // A network namespace of its own as well: `ip netns` returns to the namespace it came from,
    // which must belong to the new user namespace.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0)
        return fail("cannot make a user namespace");
    RefuseCurrentNamespaceToo();
    // The order matters: without privileges the kernel accepts gid_map only after setgroups is
    // denied. For user 1000 the uid line reads "0 1000 1", one id long, making root inside the
    // same user as 1000 outside.
    if (!WriteFile("/proc/self/setgroups", "deny") || !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return fail("cannot map this user to root in the user namespace");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("cannot make the mounts private");
    // `ip netns` keeps its namespaces under /run/netns, which only the real root may write:
    // this process gets an empty /run of its own.
    if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        return fail("cannot mount a private /run");
    return std::nullopt;
}

} // namespace lab
