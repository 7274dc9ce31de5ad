// POSIX: standard output and error are descriptors 1 and 2, written with write(2).
#include "output/OutputChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {
namespace {

// Waits until `fd` takes bytes again (or has an error, which the next write reports); false with
// errno set when it cannot wait.
bool WaitUntilWritable(int fd)
{
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        if (::poll(&p, 1, -1) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

class DescriptorChannel final : public IOutputChannel {
public:
    // `open`: whether there is a descriptor to write at all; `closeAtEnd`: whether Close closes it.
    DescriptorChannel(int fd, bool open, bool closeAtEnd) : m_fd(fd), m_open(open), m_closeAtEnd(closeAtEnd) {}

    std::optional<std::string> Write(const char* data, size_t size) override
    {
        if (!m_open)
            return std::strerror(EBADF);
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // An inherited O_NONBLOCK (the caller's choice, shared with whoever else holds
                // the descriptor, so it is not ours to clear): wait as a blocking write would.
                if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilWritable(m_fd))
                    continue;
                return std::strerror(errno);
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return std::nullopt;
    }

    std::optional<std::string> Close() override
    {
        if (!m_open || !m_closeAtEnd)
            return std::nullopt; // nothing was written, so nothing was lost (as coreutils' close_stdout)
        if (::close(m_fd) == 0 || errno == EINTR)
            return std::nullopt; // after EINTR the descriptor is closed on Linux; the data went
        return std::strerror(errno);
    }

private:
    int m_fd;
    bool m_open;
    bool m_closeAtEnd;
};

bool IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

} // namespace

std::shared_ptr<IOutputChannel> OpenStandardOutput()
{
    ::signal(SIGPIPE, SIG_IGN);
    const bool open = IsOpen(STDOUT_FILENO);
    for (int fd = 0; fd <= 2; ++fd) {
        if (IsOpen(fd))
            continue;
        const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) { // lower numbers were open, so it is fd; be sure anyway
            ::dup2(held, fd);
            ::close(held);
        }
    }
    return std::make_shared<DescriptorChannel>(STDOUT_FILENO, open, true);
}

std::shared_ptr<IOutputChannel> OpenStandardError()
{
    // Written whatever it is: a closed one is held on /dev/null by OpenStandardOutput.
    return std::make_shared<DescriptorChannel>(STDERR_FILENO, true, false);
}

} // namespace cli
