// POSIX: the watch's local channel as a Unix stream socket. One thread polls the listening
// socket, its clients and a wake pipe; every descriptor is non-blocking, so no client can hold
// the thread, and each is closed when its time is up. Leaves out: credentials checks of the
// peer (the socket's mode and folder decide who may connect).
#include "channel/LocalChannel.h"

#include "rtl/Exception.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

// The address of `path`, or false when it does not fit.
bool SocketAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

std::string Folder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void CloseDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

struct LocalChannelServer::State {
    struct Client {
        int fd = -1;
        Clock::time_point deadline;
        std::string in;  // the request as read so far
        std::string out; // the answer, once there is one
        size_t sent = 0;
        bool waiting = false; // the request is whole and its answer is not ready
        uint64_t ticket = 0;  // the handler's, for this client's request
    };

    IChannelHandler& handler;
    std::string path;
    std::string madeFolder; // the folder it made for the socket, removed with it
    int listener = -1;
    int wakeRead = -1, wakeWrite = -1;
    std::atomic<bool> stop{false};
    std::vector<Client> clients;
    std::thread thread;

    explicit State(IChannelHandler& h) : handler(h) {}

    void Run();
    void Accept();
    void Read(Client& c);
    void Write(Client& c);
    void Ask(Client& c);
};

void LocalChannelServer::State::Ask(Client& c)
{
    std::optional<std::string> answer;
    try {
        answer = handler.Answer(c.in, c.ticket);
    } catch (...) {
        CloseDescriptor(c.fd); // a handler's failure ends this client, never the channel
        return;
    }
    c.waiting = !answer;
    if (answer) {
        c.out = std::move(*answer);
        Write(c);
    }
}

void LocalChannelServer::State::Accept()
{
    while (clients.size() < static_cast<size_t>(kChannelClientsMax)) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // EAGAIN, or a client that left before it was taken; the next poll tells
        Client c;
        c.fd = fd;
        c.deadline = Clock::now() + kChannelClientTime;
        clients.push_back(std::move(c));
    }
}

void LocalChannelServer::State::Read(Client& c)
{
    char buffer[kChannelRequestMax];
    const ssize_t n = ::recv(c.fd, buffer, kChannelRequestMax - c.in.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) { // gone before its request was whole
        CloseDescriptor(c.fd);
        return;
    }
    c.in.append(buffer, static_cast<size_t>(n));
    const size_t end = c.in.find('\n');
    if (end == std::string::npos) {
        if (c.in.size() >= kChannelRequestMax)
            CloseDescriptor(c.fd); // no line within the bound: not a request of ours
        return;
    }
    c.in.resize(end); // what follows the line is not read
    Ask(c);
}

void LocalChannelServer::State::Write(Client& c)
{
    while (c.sent < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest when it takes more
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        c.sent += static_cast<size_t>(n);
    }
    CloseDescriptor(c.fd); // all sent, or the client went away
}

void LocalChannelServer::State::Run()
{
    std::vector<pollfd> polled;
    while (!stop.load()) {
        const Clock::time_point now = Clock::now();
        for (Client& c : clients)
            if (c.fd >= 0 && now >= c.deadline)
                CloseDescriptor(c.fd); // its time is up, answered or not
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });

        polled.clear();
        polled.push_back({wakeRead, POLLIN, 0});
        // At the limit the listener is left alone: more clients wait in its backlog.
        const bool room = clients.size() < static_cast<size_t>(kChannelClientsMax);
        polled.push_back({listener, static_cast<short>(room ? POLLIN : 0), 0});
        Clock::time_point soonest = Clock::time_point::max();
        for (const Client& c : clients) {
            const short events = c.waiting ? 0 : c.out.empty() ? POLLIN : POLLOUT;
            polled.push_back({c.fd, events, 0});
            soonest = std::min(soonest, c.deadline);
        }
        int timeout = -1;
        if (soonest != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
            timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
        }
        if (::poll(polled.data(), polled.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            return; // cannot wait: the clients are closed with the channel
        }
        bool woken = false;
        if (polled[0].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead, drain, sizeof drain) > 0) {
            }
            woken = true;
        }
        if (stop.load())
            return;
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            const short revents = polled[i + 2].revents;
            if (c.waiting) {
                if (revents & (POLLHUP | POLLERR))
                    CloseDescriptor(c.fd); // left while its answer was made
                else if (woken)
                    Ask(c);
            } else if (revents & (POLLIN | POLLHUP | POLLERR) && c.out.empty()) {
                Read(c);
            } else if (revents & (POLLOUT | POLLHUP | POLLERR)) {
                Write(c);
            }
        }
        if (polled[1].revents & POLLIN)
            Accept();
    }
}

LocalChannelServer::LocalChannelServer(const std::string& where, IChannelHandler& handler)
    : m_state(std::make_unique<State>(handler))
{
    State& s = *m_state;
    sockaddr_un address;
    if (!SocketAddress(where, address))
        throw Exception("the channel's path is too long for a Unix socket: " + where);
    const std::string folder = Folder(where);
    // A folder of its own: a user's watch for that user alone, root's for a group as well.
    if (::mkdir(folder.c_str(), ::geteuid() == 0 ? 0750 : 0700) == 0)
        s.madeFolder = folder;
    else if (errno != EEXIST)
        throw Exception("the channel's folder " + folder + " could not be made: " + ErrnoText(errno));
    const auto fail = [&](const std::string& what) {
        const int error = errno;
        CloseDescriptor(s.listener);
        CloseDescriptor(s.wakeRead);
        CloseDescriptor(s.wakeWrite);
        if (!s.madeFolder.empty())
            ::rmdir(s.madeFolder.c_str());
        throw Exception("the channel " + where + " could not be opened: " + what + ": " + ErrnoText(error));
    };
    // Only the one watch that holds the port opens its channel, so a socket left there is a
    // crashed watch's; anything else there is not ours to remove.
    struct stat st;
    if (::lstat(where.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            fail("something that is not a socket is there");
        }
        if (::unlink(where.c_str()) != 0)
            fail("the old socket could not be removed");
    }
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0)
        fail("pipe");
    s.wakeRead = wake[0];
    s.wakeWrite = wake[1];
    s.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.listener < 0)
        fail("socket");
    if (::bind(s.listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("bind");
    s.path = where;
    // Owner and group: the group is the process's (the unit's Group=), chosen by the admin.
    if (::chmod(where.c_str(), 0660) != 0 || ::listen(s.listener, kChannelClientsMax) != 0) {
        const int error = errno;
        ::unlink(where.c_str());
        errno = error;
        fail("chmod or listen");
    }
    s.thread = std::thread([&s] { s.Run(); });
}

LocalChannelServer::~LocalChannelServer()
{
    State& s = *m_state;
    s.stop = true;
    Wake();
    s.thread.join();
    for (State::Client& c : s.clients)
        CloseDescriptor(c.fd);
    ::unlink(s.path.c_str());
    CloseDescriptor(s.listener);
    CloseDescriptor(s.wakeRead);
    CloseDescriptor(s.wakeWrite);
    if (!s.madeFolder.empty())
        ::rmdir(s.madeFolder.c_str());
}

void LocalChannelServer::Wake()
{
    const char one = 1;
    // A full pipe already holds a wake that has not been seen.
    [[maybe_unused]] const ssize_t n = ::write(m_state->wakeWrite, &one, 1);
}

namespace {

// The group that may use the channel at `path` (its socket's, else its folder's), by name.
std::string ChannelGroup(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && ::stat(Folder(path).c_str(), &st) != 0)
        return "";
    if (const group* g = ::getgrgid(st.st_gid))
        return g->gr_name;
    return std::to_string(st.st_gid);
}

// What lets this user in: the channel's group to join (root's is no group to join: a watch run
// by hand as root answers root).
std::string DeniedHint(const std::string& group)
{
    if (group.empty())
        return "";
    if (group == "root")
        return ": ask as root, or run the watch from its unit, whose group a user may join";
    const passwd* user = ::getpwuid(::geteuid());
    return ": join its group (adduser " + std::string(user ? user->pw_name : "USER") + " " + group +
           ", then start a new session)";
}

ChannelAnswer Failure(ChannelFailure failure, std::string why)
{
    ChannelAnswer a;
    a.failure = failure;
    a.why = std::move(why);
    return a;
}

} // namespace

ChannelAnswer AskLocalChannel(const std::string& where, const std::string& request,
                              std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    sockaddr_un address;
    if (!SocketAddress(where, address))
        return Failure(ChannelFailure::Failed, "the channel's path is too long for a Unix socket: " + where);
    struct Descriptor {
        int fd;
        ~Descriptor() { CloseDescriptor(fd); }
    } socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return Failure(ChannelFailure::Failed, "no socket for the watch's channel: " + ErrnoText(errno));
    // A blocking connect bounded by the send timeout: a full backlog waits, never forever.
    const auto ms = std::max<long long>(timeout.count(), 1);
    const timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    while (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR)
            return Failure(ChannelFailure::NoWatch, "no watch answers at " + where);
        if (error == EACCES || error == EPERM)
            return Failure(ChannelFailure::Denied, "the watch's channel " + where + " is not open to this user" +
                                                       DeniedHint(ChannelGroup(where)));
        if (error == EAGAIN || error == EINPROGRESS)
            return Failure(ChannelFailure::Failed, "the watch's channel " + where + " took no client in time");
        return Failure(ChannelFailure::Failed, "the watch's channel " + where + ": " + ErrnoText(error));
    }
    ::fcntl(socket.fd, F_SETFL, ::fcntl(socket.fd, F_GETFL) | O_NONBLOCK);
    const std::string line = request + "\n";
    size_t sent = 0;
    ChannelAnswer answer;
    char buffer[16384];
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Failure(ChannelFailure::Failed, "the watch did not answer in time");
        pollfd p{socket.fd, static_cast<short>(sent < line.size() ? POLLOUT : POLLIN), 0};
        if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
            return Failure(ChannelFailure::Failed, "waiting for the watch: " + ErrnoText(errno));
        if (sent < line.size()) {
            const ssize_t n = ::send(socket.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return Failure(ChannelFailure::Failed, "the request did not reach the watch: " + ErrnoText(errno));
            sent += n > 0 ? static_cast<size_t>(n) : 0;
            continue;
        }
        const ssize_t n = ::recv(socket.fd, buffer, sizeof buffer, 0);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return Failure(ChannelFailure::Failed, "the watch's answer broke off: " + ErrnoText(errno));
        }
        if (answer.answer.size() + static_cast<size_t>(n) > kChannelAnswerMax)
            return Failure(ChannelFailure::Failed, "the watch's answer is longer than a client reads");
        answer.answer.append(buffer, static_cast<size_t>(n));
    }
    if (answer.answer.empty())
        return Failure(ChannelFailure::Failed, "the watch closed the channel without an answer");
    answer.failure = ChannelFailure::None;
    return answer;
}

namespace {

// The socket's name. Port 4000 is one per network namespace, and so is the watch: namespaces that
// share /run (lab hosts, containers) each have their own socket, and a client asks its own.
std::string SocketName()
{
    struct stat st;
    if (::stat("/proc/self/ns/net", &st) != 0)
        return "watch.sock";
    return "watch-" + std::to_string(st.st_ino) + ".sock";
}

} // namespace

std::string WatchChannelWhere()
{
    if (const char* dir = std::getenv("RUNTIME_DIRECTORY"); dir && *dir) {
        const std::string dirs = dir; // the first of several, as the service manager lists them
        return dirs.substr(0, dirs.find(':')) + "/" + SocketName();
    }
    if (::geteuid() == 0)
        return "/run/plugcheck/" + SocketName();
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return std::string(dir) + "/plugcheck/" + SocketName();
    return "";
}

std::vector<std::string> ChannelCandidates()
{
    std::vector<std::string> where{"/run/plugcheck/" + SocketName()};
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir && ::geteuid() != 0)
        where.push_back(std::string(dir) + "/plugcheck/" + SocketName());
    return where;
}

} // namespace cli
