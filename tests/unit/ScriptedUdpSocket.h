#pragma once
// A socket backend (udp/UdpSocket.h) for the component's own tests: no network at all. Every
// socket the component opens plays the script that the test queued for it: datagrams to hand out,
// waits that fail. The script outlives the socket and records what the component did with it.
#include "udp/UdpSocket.h"

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace scripted {

class Script {
public:
    static constexpr int kForever = -1;

    // The next `count` waits fail (kForever: all of them).
    void FailWaits(int count);
    // A datagram arrives, on the interface of that index (0: the platform could not tell).
    void Arrive(std::string bytes, uint32_t interfaceIndex = 0);

    int FailedWaits() const;
    bool Closed() const;
    // Waits until `done()` holds, checked whenever the socket does something; false when it still
    // does not after a generous time (a watchdog, so that a fault fails the test instead of hanging).
    bool WaitUntil(const std::function<bool()>& done) const;

private:
    friend class Socket;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<std::pair<std::string, uint32_t>> m_datagrams; // bytes, arrival interface
    int m_failingWaits = 0;
    int m_failedWaits = 0;
    bool m_woken = false;
    bool m_closed = false;
};

// The script for the next socket the component opens; without one, opening fails.
void QueueScript(std::shared_ptr<Script> script);

} // namespace scripted
