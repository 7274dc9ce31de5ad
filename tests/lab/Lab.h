#pragma once
// The network lab: private network namespaces ("hosts") for every test that opens a socket, so
// that no test traffic ever reaches this machine's own network.
//
// A Lab holds hosts "a" (198.51.100.1/24) and "b" (198.51.100.2/24), each with loopback up and an
// interface eth0 on a veth link between them, default route through the link. A test that needs
// more adds hosts (AddHost), links between them (Link) and whatever else iproute2 makes (Ip). The namespaces are
// named after the test process and the lab (unique, so ctest may run tests in parallel), built by
// scripts/lab, and removed when the Lab goes, on every path; a new Lab first removes what crashed
// test processes left behind.
//
// Threads: a Lab belongs to the thread that made it. RunIn() moves the calling thread itself into
// a host, so gtest assertions and the main-thread hand-over work inside it as anywhere else.
#include "LabError.h"
#include "LabProcess.h"
#include "NamespaceScope.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lab {

class Lab {
public:
    static constexpr const char* kInterface = "eth0";

    // Why this process cannot build a lab (neither root nor inside a user namespace of its own),
    // or nothing when it can.
    static std::optional<std::string> Unavailable();

    // Raises LabError naming the step that failed (and leaves nothing behind).
    Lab();
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // The host's namespace name, for `ip netns exec`; the lab's name for scripts/lab.
    std::string Namespace(std::string_view host) const;
    const std::string& Name() const { return m_name; }
    // The address of host a or b on their link: "198.51.100.1" for a, "198.51.100.2" for b.
    static std::string Address(std::string_view host);

    // Takes the far end of the host's link down: the host sees NO-CARRIER and its routes stay,
    // marked linkdown. Plug() brings it back.
    void Unplug(std::string_view host);
    void Plug(std::string_view host);
    // Removes the host's link (and so the other host's too): only loopback is left.
    void LoopbackOnly(std::string_view host);

    // Adds a host with loopback up and nothing else; its name: lower-case letters and digits.
    void AddHost(std::string_view host);
    // Joins two hosts with a veth pair, `interfaceA` in hostA and `interfaceB` in hostB, both up;
    // each end gets its address ("203.0.113.1/24"), or none for "".
    void Link(std::string_view hostA, std::string_view interfaceA, std::string_view addressA, std::string_view hostB,
              std::string_view interfaceB, std::string_view addressB);
    // Runs `ip -n <host's namespace> args...`; raises LabError with its output when it fails.
    void Ip(std::string_view host, const std::vector<std::string>& args);

    // Runs fn on the calling thread inside the host's namespace (checking the guard first) and
    // returns its result. Sockets made inside stay in the host.
    template <class F>
    decltype(auto) RunIn(std::string_view host, F&& fn)
    {
        NamespaceScope inside(HostFd(host));
        return std::forward<F>(fn)();
    }

    // Starts argv inside the host with `env` added to the environment; see LabProcess::Start.
    LabProcess Spawn(std::string_view host, const std::vector<std::string>& argv, const Environment& env = {});

    // An open descriptor of the host's namespace (valid while the Lab lives), for setns().
    int HostFd(std::string_view host) const;

private:
    // Runs scripts/lab with `args`; raises LabError with its output when it fails.
    static void Script(const std::vector<std::string>& args);
    // Runs argv in this process's own namespace (iproute2 naming the hosts); the same.
    static void Run(const std::vector<std::string>& argv);
    static void RemoveStaleLabs();
    void TearDown();

    // Raises LabError for a host that is not in this lab.
    void CheckHost(std::string_view host) const;

    std::string m_name;
    int m_fdA = -1;
    int m_fdB = -1;
    std::vector<std::pair<std::string, int>> m_moreHosts; // added hosts and their descriptors
};

// For test mains that may run without root: moves the (still single-threaded) process into a
// user namespace of its own, with private mount and network namespaces in which `ip netns` can
// work, when it is not root and the kernel allows it. Does nothing for root. Returns what went
// wrong, if anything (Lab::Unavailable() then gives it as the reason).
std::optional<std::string> EnterUserNamespaceIfUnprivileged();

} // namespace lab
