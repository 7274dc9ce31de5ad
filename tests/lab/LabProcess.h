#pragma once
// A process the lab started (inside a host, or in the lab's own namespace for iproute2), with its
// output collected in a private file so that it can never block on a full pipe.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace lab {

// Variables to set (or replace) on top of the test process's own environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

class LabProcess {
public:
    // Starts argv[0] (looked up in PATH when it has no '/') with argv, inside the network
    // namespace `nsFd` refers to (-1: the caller's), in a process group of its own, stdin from
    // /dev/null, stdout and stderr into the output file. It is killed when the thread that
    // started it ends. Raises LabError when it cannot be started.
    static LabProcess Start(const std::vector<std::string>& argv, const Environment& env, int nsFd);

    LabProcess(LabProcess&& other) noexcept;
    LabProcess& operator=(LabProcess&&) = delete;
    ~LabProcess(); // kills (the whole group) and reaps a process still running

    pid_t Pid() const { return m_pid; }

    // Waits for the process to end and returns its exit code (128 + signal number when a signal
    // ended it). After `timeout` it kills the process group and raises LabError with the output.
    int Wait(std::chrono::milliseconds timeout);

    // The exit code once Wait() has returned it.
    std::optional<int> ExitCode() const { return m_exitCode; }

    // Sends `signal` to the process group while it runs.
    void Signal(int signal);

    // Everything written to stdout and stderr so far.
    std::string Output() const;

    // "argv0 arg1 ..." for messages.
    const std::string& CommandLine() const { return m_commandLine; }

private:
    LabProcess(pid_t pid, int pidFd, int outputFd, std::string commandLine);
    void Reap();

    pid_t m_pid;
    int m_pidFd;
    int m_outputFd;
    std::string m_commandLine;
    std::optional<int> m_exitCode;
};

} // namespace lab
