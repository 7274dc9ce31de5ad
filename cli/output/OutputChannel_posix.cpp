// POSIX: standard output is descriptor 1, written with write(2).
#include "output/OutputChannel.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {
namespace {

class DescriptorChannel final : public IOutputChannel {
public:
    explicit DescriptorChannel(bool open) : m_open(open) {}

    std::optional<std::string> Write(const char* data, size_t size) override
    {
        if (!m_open)
            return std::strerror(EBADF);
        while (size > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, data, size);
            if (n < 0) {
                if (errno == EINTR)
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
        if (!m_open)
            return std::nullopt; // nothing was written, so nothing was lost (as coreutils' close_stdout)
        if (::close(STDOUT_FILENO) == 0 || errno == EINTR)
            return std::nullopt; // after EINTR the descriptor is closed on Linux; the data went
        return std::strerror(errno);
    }

private:
    bool m_open;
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
    return std::make_shared<DescriptorChannel>(open);
}

} // namespace cli
