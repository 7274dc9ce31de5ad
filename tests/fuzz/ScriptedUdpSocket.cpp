#include "ScriptedUdpSocket.h"

#include "rtl/Synchronize.h"
#include "udp/LinkSocket.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

namespace fuzz {
namespace {

class ScriptedUdpSocket;

std::mutex g_mutex; // guards the two below; taken before a socket's own mutex
ScriptedUdpSocket* g_open = nullptr;
std::vector<ScriptedDatagram> g_pending;
std::atomic<int> g_openCount{0};
std::atomic<bool> g_servedAll{true};

class ScriptedUdpSocket final : public udp::IUdpSocket, public udp::ILinkSends {
public:
    ScriptedUdpSocket()
    {
        std::lock_guard lock(g_mutex);
        g_servedAll = false; // until the reader first waits
        m_queue.assign(g_pending.begin(), g_pending.end());
        g_pending.clear();
        g_open = this;
        ++g_openCount;
    }

    ~ScriptedUdpSocket() override
    {
        std::lock_guard lock(g_mutex);
        if (g_open == this)
            g_open = nullptr;
        --g_openCount;
    }

    void Push(std::vector<ScriptedDatagram>& datagrams)
    {
        std::lock_guard lock(m_mutex);
        if (datagrams.empty())
            return;
        g_servedAll = false;
        for (ScriptedDatagram& d : datagrams)
            m_queue.push_back(std::move(d));
        m_changed.notify_all();
    }

    udp::SocketError Bind(const std::string&, uint16_t) override { return {}; }

    udp::SocketError SetBroadcast(bool on) override
    {
        std::lock_guard lock(m_mutex);
        m_broadcast = on;
        return {};
    }

    udp::SocketError GetBroadcast(bool& on) override
    {
        std::lock_guard lock(m_mutex);
        on = m_broadcast;
        return {};
    }

    udp::SocketError SendTo(const void*, size_t, const std::string&, uint16_t, size_t& sent) override
    {
        sent = 0;
        return {udp::SocketErrc::Other, 0, "the scripted socket does not send"};
    }

    udp::SocketError SendBroadcastVia(const void*, size_t, uint16_t, uint32_t, size_t& sent) override
    {
        sent = 0;
        return {udp::SocketErrc::Other, 0, "the scripted socket does not send"};
    }

    udp::WaitResult Wait(udp::SocketError& error) override
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_woken)
                return udp::WaitResult::Woken;
            if (!m_queue.empty()) {
                if (!m_queue.front().waitFails)
                    return udp::WaitResult::Readable;
                // This wait fails; the listener waits again and finds the datagram then.
                m_queue.front().waitFails = false;
                error = {udp::SocketErrc::Other, 0, "scripted wait failure"};
                return udp::WaitResult::Failed;
            }
            // Back in the wait with nothing left: all that was served has been handled. Set
            // under the lock, so a Push after it clears it again.
            g_servedAll = true;
            lock.unlock();
            WakeSynchronizeWaiters();
            lock.lock();
            m_changed.wait(lock, [&] { return m_woken || !m_queue.empty(); });
        }
    }

    void Wake() override
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_changed.notify_all();
    }

    udp::SocketError ReceiveFrom(void* buffer, size_t capacity, udp::Datagram& datagram) override
    {
        std::lock_guard lock(m_mutex);
        // A wait that is to fail stands in the queue like a datagram, but only a wait reaches it:
        // a read (the main thread takes what waits behind a hand-over) finds nothing there.
        if (m_queue.empty() || m_queue.front().waitFails)
            return {udp::SocketErrc::Other, 11, "scripted: nothing to read"};
        const ScriptedDatagram next = std::move(m_queue.front());
        m_queue.pop_front();
        if (next.receiveFails)
            return {udp::SocketErrc::Other, 104, "scripted receive failure"};
        const size_t stored = std::min(capacity, next.bytes.size());
        if (stored > 0)
            std::memcpy(buffer, next.bytes.data(), stored);
        datagram.size = stored;
        datagram.truncated = next.bytes.size() > capacity;
        datagram.peerIp = next.peerIp;
        datagram.peerPort = next.peerPort;
        return {};
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ScriptedDatagram> m_queue;
    bool m_woken = false;
    bool m_broadcast = false;
};

} // namespace

void Serve(std::vector<ScriptedDatagram> datagrams)
{
    std::lock_guard lock(g_mutex);
    if (g_open)
        g_open->Push(datagrams);
    else
        g_pending.insert(g_pending.end(), datagrams.begin(), datagrams.end());
}

bool ServedAll()
{
    return g_servedAll;
}

int OpenSockets()
{
    return g_openCount;
}

} // namespace fuzz

namespace udp {

SocketError LoadSocketLibrary()
{
    return {};
}

std::unique_ptr<IUdpSocket> OpenUdpSocket(SocketError&)
{
    return std::make_unique<fuzz::ScriptedUdpSocket>();
}

std::unique_ptr<IUdpSocket> OpenLinkUdpSocket(SocketError& error)
{
    return OpenUdpSocket(error);
}

} // namespace udp
