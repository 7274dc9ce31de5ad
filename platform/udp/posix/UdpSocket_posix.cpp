// POSIX backend of udp/UdpSocket.h: BSD sockets; Wait() polls the socket together with a
// self-pipe that Wake() writes to; ReceiveFrom() uses recvmsg() and MSG_TRUNC to recognise a
// datagram longer than the buffer, and IP_PKTINFO to learn the interface it arrived on. Sends to
// the limited broadcast address pass the carrier rule (Carrier_linux.cpp) first and then leave by
// the interface it checked: sendmsg() with IP_PKTINFO names the interface (ipi_ifindex) and the
// source address (ipi_spec_dst), which needs no privilege. Sends out one chosen interface are
// LinkSocket_posix.cpp's.
#include "PosixUdpSocket.h"

#include "Carrier.h"
#include "ErrnoError.h"
#include "udp/Ipv4Address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace udp::posix {

// Fills `addr` from dotted-quad text ("" = any address).
SocketError ToAddress(const std::string& ip, uint16_t port, sockaddr_in& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (ip.empty()) {
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        return {};
    }
    const auto octets = ParseIpv4Address(ip);
    if (!octets)
        return {SocketErrc::Other, EINVAL, "'" + ip + "' is not an IPv4 address"};
    std::memcpy(&addr.sin_addr, octets->data(), octets->size());
    return {};
}

SocketError PosixUdpSocket::Bind(const std::string& ip, uint16_t port)
{
    sockaddr_in addr;
    if (SocketError e = ToAddress(ip, port, addr))
        return e;
    if (::bind(m_fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return ErrnoError(errno);
    return {};
}

SocketError PosixUdpSocket::SetBroadcast(bool on)
{
    const int value = on ? 1 : 0;
    if (::setsockopt(m_fd.Get(), SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0)
        return ErrnoError(errno);
    return {};
}

SocketError PosixUdpSocket::GetBroadcast(bool& on)
{
    int value = 0;
    socklen_t size = sizeof value;
    if (::getsockopt(m_fd.Get(), SOL_SOCKET, SO_BROADCAST, &value, &size) != 0)
        return ErrnoError(errno);
    on = value != 0;
    return {};
}

SocketError PosixUdpSocket::SendTo(const void* data, size_t size, const std::string& ip, uint16_t port, size_t& sent)
{
    sent = 0;
    sockaddr_in addr;
    if (SocketError e = ToAddress(ip, port, addr))
        return e;
    if (ip == kLimitedBroadcast) {
        const posix::BroadcastRoute route = posix::LookUpLimitedBroadcast(m_fd.Get(), port);
        if (route.refusal)
            return route.refusal;
        if (route.interfaceIndex != 0)
            return SendPinned(data, size, addr, route.interfaceIndex, route.source, sent);
    }
    const ssize_t n = ::sendto(m_fd.Get(), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (n < 0)
        return ErrnoError(errno);
    sent = static_cast<size_t>(n);
    return {};
}

WaitResult PosixUdpSocket::Wait(SocketError& error)
{
    pollfd fds[2] = {{m_fd.Get(), POLLIN, 0}, {m_wakeRead.Get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) >= 0)
            break;
        if (errno != EINTR) {
            error = ErrnoError(errno);
            return WaitResult::Failed;
        }
    }
    if (fds[1].revents != 0)
        return WaitResult::Woken;
    if (fds[0].revents & POLLNVAL) {
        error = ErrnoError(EBADF);
        return WaitResult::Failed;
    }
    return WaitResult::Readable; // POLLIN, or POLLERR: the next receive reports the error
}

void PosixUdpSocket::Wake()
{
    // The pipe is never drained, so one byte keeps every later poll() returning at once;
    // a full pipe (EAGAIN) is therefore already woken.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite.Get(), &byte, 1);
}

SocketError PosixUdpSocket::ReceiveFrom(void* buffer, size_t capacity, Datagram& datagram)
{
    sockaddr_in peer{};
    iovec iov{buffer, capacity};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &peer;
    msg.msg_namelen = sizeof peer;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(m_fd.Get(), &msg, MSG_DONTWAIT);
    if (n < 0)
        return ErrnoError(errno);
    datagram.interfaceIndex = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO &&
            c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            datagram.interfaceIndex = info.ipi_ifindex > 0 ? static_cast<uint32_t>(info.ipi_ifindex) : 0;
        }
    }
    datagram.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    datagram.size = datagram.truncated ? 0 : static_cast<size_t>(n);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    datagram.peerIp = text;
    datagram.peerPort = ntohs(peer.sin_port);
    return {};
}

SocketError PosixUdpSocket::SendPinned(const void* data, size_t size, const sockaddr_in& to, uint32_t interfaceIndex, uint32_t source, size_t& sent)
{
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(interfaceIndex);
    info.ipi_spec_dst.s_addr = source;
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof info)] = {};
    iovec iov{const_cast<void*>(data), size};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr_in*>(&to);
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof info);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    const ssize_t n = ::sendmsg(m_fd.Get(), &msg, MSG_NOSIGNAL);
    if (n < 0)
        return ErrnoError(errno);
    sent = static_cast<size_t>(n);
    return {};
}


bool OpenSocketFds(UniqueFd& fd, UniqueFd& wakeRead, UniqueFd& wakeWrite, SocketError& error)
{
    fd = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        error = ErrnoError(errno);
        return false;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = ErrnoError(errno);
        return false;
    }
    // Each datagram's arrival interface comes with it. Without it (no kernel refuses it) the
    // interface is reported as unknown.
    const int on = 1;
    ::setsockopt(fd.Get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    wakeRead = UniqueFd(wake[0]);
    wakeWrite = UniqueFd(wake[1]);
    return true;
}

} // namespace udp::posix

namespace udp {

SocketError LoadSocketLibrary()
{
    return {}; // the C library has the sockets
}

std::unique_ptr<IUdpSocket> OpenUdpSocket(SocketError& error)
{
    return posix::OpenPosixSocket<posix::PosixUdpSocket>(error);
}

} // namespace udp
