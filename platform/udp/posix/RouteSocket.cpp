/*
 * Carries requests and datagrams over one rtnetlink socket for the Ask and Dump templates, which
 * pair each Send with repeated calls to Receive. The sequence number and sender recorded here let
 * their parsers tell a reply from unrelated traffic.
 */
#include "RouteSocket.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>

namespace udp::posix {

RouteSocket::RouteSocket() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
{
    if (!m_fd)
        m_openError = errno;
}

bool RouteSocket::Send(nlmsghdr& request)
{
    request.nlmsg_seq = ++m_seq;
    return ::send(m_fd.Get(), &request, request.nlmsg_len, 0) == static_cast<ssize_t>(request.nlmsg_len);
}

std::optional<RouteSocket::Datagram> RouteSocket::Receive()
{
    // With MSG_TRUNC the peek returns the datagram's full length despite the empty buffer, and
    // MSG_PEEK leaves it queued for the recvmsg below.
    const ssize_t length = ::recv(m_fd.Get(), nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (length < 0)
        return std::nullopt;
    Datagram datagram;
    datagram.bytes.resize(static_cast<size_t>(length));
    sockaddr_nl from{};
    iovec iov{datagram.bytes.data(), datagram.bytes.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t n = ::recvmsg(m_fd.Get(), &msg, MSG_DONTWAIT);
    if (n < 0)
        return std::nullopt;
    datagram.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    if (datagram.truncated)
        datagram.bytes.clear();
    else
        datagram.bytes.resize(static_cast<size_t>(n));
    // Otherwise the sender stays kUnknownSender, which is not the kernel's 0.
    if (msg.msg_namelen == sizeof from && from.nl_family == AF_NETLINK)
        datagram.sender = from.nl_pid;
    return datagram;
}

} // namespace udp::posix
