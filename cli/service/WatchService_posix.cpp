// POSIX: no services of this kind (systemd runs the watch as it is); --service is then an unknown
// option like any other. systemd hears why a watch could not start as its notify protocol has it:
// one datagram to $NOTIFY_SOCKET, written here rather than with libsystemd for one message.
#include "service/WatchService.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace cli {

void TellServiceManagerWhy(const std::string& line)
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = path ? std::strlen(path) : 0;
    if (length < 2 || length >= sizeof address.sun_path || (path[0] != '/' && path[0] != '@'))
        return;
    std::memcpy(address.sun_path, path, length);
    if (path[0] == '@')
        address.sun_path[0] = '\0'; // an abstract socket
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const std::string message = "STATUS=" + line;
    // Best effort: a watch that cannot start says so on standard error all the same.
    (void)::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
    ::close(fd);
}

std::optional<int> RunServiceIfAsked(int, const char* const*)
{
    return std::nullopt;
}

} // namespace cli
