/*
 * Sends the benchmark datagrams to host a in three patterns: paced with a reply count, a
 * fixed-size flood, and a flood at a set rate. Each sender opens its own socket through
 * OpenSender, so the calling thread must already be inside host b. SendPaced and SendFlood watch
 * the Handled counter that the receiver advances; SendAtRate runs until another thread sets its
 * stop flag. Any socket error is thrown to the caller.
 */
#include "Traffic.h"

#include "Lab.h"
#include "NetnsGuard.h"
#include "Stamp.h"
#include "udp/UdpSocket.h"

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

constexpr uint16_t kPort = 4000;
constexpr size_t kLargestFlood = 9000;

std::unique_ptr<udp::IUdpSocket> OpenSender()
{
    lab::RequireLabNamespace();
    udp::SocketError error;
    auto socket = udp::OpenUdpSocket(error);
    if (!socket)
        throw std::runtime_error("cannot open the sending socket: " + error.message);
    return socket;
}

void Send(udp::IUdpSocket& socket, const void* bytes, size_t size)
{
    size_t sent = 0;
    if (udp::SocketError e = socket.SendTo(bytes, size, lab::Lab::Address("a"), kPort, sent))
        throw std::runtime_error("send failed: " + e.message);
}

} // namespace

bool Handled::WaitFor(long count, int ms)
{
    std::unique_lock lock(m_mutex);
    // The count is tested before sleeping, so a datagram handled before the wait began is not
    // missed. Returns false on a timeout.
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_count >= count; });
}

long SendPaced(long count, size_t size, Handled& handled)
{
    auto socket = OpenSender();
    // There is always room for the 8-byte stamp: a size of 3 is raised to 8, while 64 stays 64.
    std::vector<char> bytes(std::max(size, sizeof(int64_t)), 'p');
    std::mt19937 random(1);
    std::uniform_int_distribution<int> rest(300, 1000);
    long lost = 0;
    for (long i = 0; i < count; ++i) {
        // Read before sending, since the receiver may be done before the wait even starts.
        const long before = handled.Count();
        WriteStamp(bytes.data());
        Send(*socket, bytes.data(), bytes.size());
        if (!handled.WaitFor(before + 1, 200))
            ++lost;
        std::this_thread::sleep_for(std::chrono::microseconds(rest(random)));
    }
    return lost;
}

void SendFlood(long count, Handled& handled)
{
    auto socket = OpenSender();
    const std::vector<char> bytes(kLargestFlood, 'f');
    // The fixed seed gives each flood the same sequence of sizes, which keeps rounds comparable.
    std::mt19937 random(4000);
    std::uniform_int_distribution<size_t> size(0, kLargestFlood);
    for (long i = 0; i < count; ++i)
        Send(*socket, bytes.data(), size(random));
    // Starting from -1 forces at least one wait. The loop ends when a full 300 ms brings no new
    // count.
    for (long before = -1; before != handled.Count();) {
        before = handled.Count();
        handled.WaitFor(before + 1, 300);
    }
}

long SendAtRate(long perSecond, const std::atomic<bool>& stop)
{
    auto socket = OpenSender();
    const std::vector<char> bytes(kLargestFlood, 'r');
    std::mt19937 random(1000);
    std::uniform_int_distribution<size_t> size(0, kLargestFlood);
    const auto start = Clock::now();
    long sent = 0;
    for (long ms = 1; !stop; ++ms) {
        // Catch up to the schedule at the end of this millisecond, then sleep to it.
        const long due = perSecond == 0 ? sent + 256 : perSecond * ms / 1000;
        for (; sent < due && !stop; ++sent)
            Send(*socket, bytes.data(), size(random));
        if (perSecond != 0)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
    }
    return sent;
}

} // namespace bench
