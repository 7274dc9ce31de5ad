// The baseline side of a hand-over round: what the machine allows without a hand-over. A plain
// thread waits in poll() on the socket and a wake pipe and takes each datagram with recvmsg()
// into a buffer as large as the endpoint's, dropping truncated ones as the listener does.
#include "HandOverRound.h"

#include "Stamp.h"
#include "Traffic.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

enum class Phase { Quiet, Timed, Flood, Done };

// Without address reuse the bind fails while another socket in host a holds port 4000, so an
// earlier round must have released it.
int BindPort4000()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(4000);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error(std::string("baseline: cannot bind port 4000: ") + std::strerror(errno));
    return fd;
}

} // namespace

// The receiver thread sorts datagrams by the phase that the sending side sets: timed ones give
// latencies, flood ones a rate, and those of the quiet spell are only counted. Both sides write to
// the result, but to different members, and it is read as a whole only after the join.
RoundResult RunRawRound(lab::Lab& lab, const RoundSettings& settings)
{
    RoundResult result;
    std::atomic<Phase> phase{Phase::Quiet};
    Handled handled;
    // A socket stays in the network namespace where it was created, so the receiver thread can use
    // it without entering host a itself.
    const int fd = lab.RunIn("a", [] { return BindPort4000(); });
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0)
        throw std::runtime_error("baseline: no pipe");

    std::thread receiver([&] {
        std::vector<char> buffer(8192);
        Clock::time_point first{}, last{};
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno == EINTR)
                continue;
            // The wake pipe is looked at before the socket, so the end of the round wins over
            // datagrams still queued.
            if (fds[1].revents != 0)
                break;
            sockaddr_in peer{};
            iovec iov{buffer.data(), buffer.size()};
            msghdr msg{};
            msg.msg_name = &peer;
            msg.msg_namelen = sizeof peer;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            // The call never blocks: if nothing can be read after all, it returns -1 and the loop
            // goes back to poll().
            const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
            // A datagram of 8192 bytes still fits, one of 8193 is cut and skipped. Flood sizes
            // reach 9000, so some of the flood is never counted even when nothing is lost.
            if (n < 0 || (msg.msg_flags & MSG_TRUNC) != 0)
                continue;
            const Phase now = phase.load();
            if (now == Phase::Timed && n >= 8) {
                result.latencyUs.push_back(MicrosecondsSince(buffer.data()));
            } else if (now == Phase::Flood) {
                last = Clock::now();
                if (result.floodHandled++ == 0)
                    first = last;
            }
            // Comes after the latency is stored, because this count releases the paced sender to
            // go on to the next datagram or phase.
            handled.Add();
        }
        // N datagrams span N - 1 intervals: 101 handled within 0.5 s give 200 per second. With
        // none or one handled, first equals last and the rate stays 0.
        const double seconds = std::chrono::duration<double>(last - first).count();
        if (seconds > 0)
            result.floodPerSecond = static_cast<double>(result.floodHandled - 1) / seconds;
    });

    std::exception_ptr senderError;
    try {
        lab.RunIn("b", [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(settings.quietMs));
            phase = Phase::Timed;
            result.lost = SendPaced(settings.timed, 64, handled);
            phase = Phase::Flood;
            SendFlood(settings.flood, handled);
        });
    } catch (...) {
        // The error is kept until the receiver has been joined, since destroying a std::thread
        // that is still joinable ends the process.
        senderError = std::current_exception();
    }
    phase = Phase::Done;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
    receiver.join();
    for (int d : {fd, wake[0], wake[1]})
        ::close(d);
    if (senderError)
        std::rethrow_exception(senderError);
    return result;
}

} // namespace bench
