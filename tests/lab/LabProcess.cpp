/*
 * Launches a command with fork() and execve() and follows it through its pid, a pidfd that becomes
 * readable when it ends, and a memory file that takes its output. Start() does what needs memory
 * allocation before the fork, so that the child is left with plain system calls. Wait() and the
 * destructor both end in Reap(), which sets m_exitCode; from then on the pid is neither signalled
 * nor waited for.
 */
#include "LabProcess.h"

#include "LabError.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace lab {
namespace {

std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The file to execute for `name`: itself when it holds a '/', else the first match in PATH.
std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty entry in PATH means the current directory: with "/usr/bin::/bin", the name "ip"
        // is tried as /usr/bin/ip, ./ip and /bin/ip.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    throw LabError("cannot start '" + name + "': not found in PATH");
}

// Inherited entries whose key is also in `env` are dropped before the new ones are appended, so
// "A=1" inherited and {"A", "2"} given leave just "A=2".
std::vector<std::string> MergedEnvironment(const Environment& env)
{
    std::vector<std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [k, v] : env)
            replaced = replaced || k == key;
        if (!replaced)
            merged.push_back(entry);
    }
    for (const auto& [k, v] : env)
        merged.push_back(k + "=" + v);
    return merged;
}

// The pointers lead into `strings`, which must stay alive and unchanged until execve(); the null
// at the end is how execve() finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// The child's side of Start(): only async-signal-safe calls from here to execve().
[[noreturn]] void RunChild(pid_t parent, int nsFd, int outputFd, int nullFd, const char* file, char* const* argv,
                           char* const* envp)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that ends after prctl(). If it ended earlier, the
    // child already has another parent and must leave by itself.
    if (::getppid() != parent)
        ::_exit(127);
    ::dup2(nullFd, 0);
    ::dup2(outputFd, 1);
    ::dup2(outputFd, 2);
    // Done after the output is redirected, so that the message of a failure lands in the output
    // file.
    if (nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) != 0) {
        static const char msg[] = "lab: cannot enter the host's network namespace\n";
        [[maybe_unused]] const ssize_t n = ::write(2, msg, sizeof msg - 1);
        ::_exit(127);
    }
    ::execve(file, argv, envp);
    static const char msg[] = "lab: execve failed\n";
    [[maybe_unused]] const ssize_t n = ::write(2, msg, sizeof msg - 1);
    ::_exit(127);
}

} // namespace

LabProcess LabProcess::Start(const std::vector<std::string>& argv, const Environment& env, int nsFd)
{
    if (argv.empty())
        throw LabError("cannot start a process without a command");
    std::string file = FindProgram(argv[0]);
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings = MergedEnvironment(env);
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(envStrings);
    std::string commandLine;
    for (const std::string& a : argv)
        commandLine += (commandLine.empty() ? "" : " ") + a;

    // Close-on-exec keeps this descriptor out of the new program, while the copies dup2() makes as
    // 1 and 2 stay open because dup2() does not pass the flag on.
    const int outputFd = ::memfd_create("lab-output", MFD_CLOEXEC);
    if (outputFd < 0)
        throw LabError(ErrnoText("cannot create an output file for '" + commandLine + "'"));
    const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullFd < 0) {
        ::close(outputFd);
        throw LabError(ErrnoText("cannot open /dev/null"));
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        RunChild(parent, nsFd, outputFd, nullFd, file.c_str(), argp.data(), envp.data());
    const int forkErrno = errno;
    if (pid > 0)
        ::setpgid(pid, pid); // as the child does, so that a kill of the group cannot come too early
    ::close(nullFd);
    if (pid < 0) {
        ::close(outputFd);
        // ErrnoText() reads errno, which the close() calls may have changed since fork() failed.
        errno = forkErrno;
        throw LabError(ErrnoText("cannot start '" + commandLine + "'"));
    }
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        const std::string why = ErrnoText("pidfd_open");
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(outputFd);
        throw LabError(why);
    }
    return LabProcess(pid, pidFd, outputFd, std::move(commandLine));
}

LabProcess::LabProcess(pid_t pid, int pidFd, int outputFd, std::string commandLine)
    : m_pid(pid), m_pidFd(pidFd), m_outputFd(outputFd), m_commandLine(std::move(commandLine))
{
}

// The source is left with -1 for the pid and both descriptors, so its destructor kills and closes
// nothing.
LabProcess::LabProcess(LabProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pidFd(std::exchange(other.m_pidFd, -1)),
      m_outputFd(std::exchange(other.m_outputFd, -1)), m_commandLine(std::move(other.m_commandLine)),
      m_exitCode(other.m_exitCode)
{
}

LabProcess::~LabProcess()
{
    // The second kill reaches the process even if it has no group of its own.
    if (m_pid > 0 && !m_exitCode) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        Reap();
    }
    if (m_pidFd >= 0)
        ::close(m_pidFd);
    if (m_outputFd >= 0)
        ::close(m_outputFd);
}

void LabProcess::Reap()
{
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int LabProcess::Wait(std::chrono::milliseconds timeout)
{
    if (m_exitCode)
        return *m_exitCode;
    pollfd fd{m_pidFd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&fd, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
    }
    // Zero from poll() means the time ran out. Reaping before the throw sets the exit code, so the
    // destructor does not kill again.
    if (ready == 0) {
        ::kill(-m_pid, SIGKILL);
        Reap();
        throw LabError("'" + m_commandLine + "' did not end within " + std::to_string(timeout.count()) +
                       " ms; killed it. Its output:\n" + Output());
    }
    Reap();
    return *m_exitCode;
}

void LabProcess::Signal(int signal)
{
    // Once reaped, the pid may belong to an unrelated process, so nothing is sent after that.
    if (m_pid > 0 && !m_exitCode)
        ::kill(-m_pid, signal);
}

std::string LabProcess::Output() const
{
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    ssize_t n;
    // pread() leaves the file offset alone. The child writes through the same offset, so a plain
    // read() here would move the place where its next output goes.
    while ((n = ::pread(m_outputFd, chunk, sizeof chunk, offset)) > 0) {
        text.append(chunk, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

} // namespace lab
