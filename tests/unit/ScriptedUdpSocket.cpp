#include "ScriptedUdpSocket.h"

#include "udp/LinkSocket.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace scripted {

namespace {

// Guards only the queue below. The state inside a script has its own mutex.
std::mutex g_queueMutex;
std::deque<std::shared_ptr<Script>> g_queue;

} // namespace

// The count replaces what was left of an earlier one. A Wait that is already blocked does not look
// at it again, so it takes effect with the next call.
void Script::FailWaits(int count)
{
    std::lock_guard lock(m_mutex);
    m_failingWaits = count;
    m_changed.notify_all();
}

void Script::Arrive(std::string bytes, uint32_t interfaceIndex)
{
    std::lock_guard lock(m_mutex);
    m_datagrams.emplace_back(std::move(bytes), interfaceIndex);
    m_changed.notify_all();
}

int Script::FailedWaits() const
{
    std::lock_guard lock(m_mutex);
    return m_failedWaits;
}

bool Script::Closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

bool Script::WaitUntil(const std::function<bool()>& done) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // done() runs without the lock, because it may call FailedWaits() or Closed(), which take the
    // same non-recursive mutex. A signal that falls between this check and the wait is missed,
    // which costs at most the 10 ms.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Woken by anything the socket does; every 10 ms besides, for what it does not see.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

class Socket : public udp::IUdpSocket {
public:
    explicit Socket(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    // The test holds the script too, so it can still ask Closed() once the socket is gone.
    ~Socket() override
    {
        std::lock_guard lock(m_script->m_mutex);
        m_script->m_closed = true;
        m_script->m_changed.notify_all();
    }

    udp::SocketError Bind(const std::string&, uint16_t) override { return {}; }
    udp::SocketError SetBroadcast(bool) override { return {}; }
    udp::SocketError GetBroadcast(bool& on) override
    {
        on = false;
        return {};
    }
    udp::SocketError SendTo(const void*, size_t size, const std::string&, uint16_t, size_t& sent) override
    {
        sent = size;
        return {};
    }

    udp::WaitResult Wait(udp::SocketError& error) override
    {
        Script& s = *m_script;
        std::unique_lock lock(s.m_mutex);
        // A wake goes before an injected failure, and a failure before a waiting datagram. After
        // FailWaits(2) with one datagram queued, two calls return Failed and the third Readable.
        if (!s.m_woken && s.m_failingWaits != 0) {
            // kForever is negative, so it is never counted down and every wait fails until a wake.
            if (s.m_failingWaits > 0)
                --s.m_failingWaits;
            ++s.m_failedWaits;
            s.m_changed.notify_all();
            error = {udp::SocketErrc::Other, 12, "Cannot allocate memory (injected)"};
            return udp::WaitResult::Failed;
        }
        s.m_changed.wait(lock, [&] { return s.m_woken || !s.m_datagrams.empty(); });
        // Nothing here clears m_woken, so after one Wake() each later wait returns Woken at once,
        // even with datagrams queued.
        return s.m_woken ? udp::WaitResult::Woken : udp::WaitResult::Readable;
    }

    void Wake() override
    {
        std::lock_guard lock(m_script->m_mutex);
        m_script->m_woken = true;
        m_script->m_changed.notify_all();
    }

    udp::SocketError ReceiveFrom(void* buffer, size_t capacity, udp::Datagram& datagram) override
    {
        std::lock_guard lock(m_script->m_mutex);
        // Does not block: a caller is expected to have seen Readable from Wait first.
        if (m_script->m_datagrams.empty())
            return {udp::SocketErrc::Other, 11, "Resource temporarily unavailable"};
        const auto [bytes, interfaceIndex] = std::move(m_script->m_datagrams.front());
        m_script->m_datagrams.pop_front();
        datagram.interfaceIndex = interfaceIndex;
        // As with a real datagram socket, what does not fit is lost: 10 bytes into a capacity of 4
        // give size 4 and truncated, and the other 6 are gone with the queue entry.
        datagram.truncated = bytes.size() > capacity;
        datagram.size = std::min(bytes.size(), capacity);
        std::memcpy(buffer, bytes.data(), datagram.size);
        datagram.peerIp = "192.0.2.1";
        datagram.peerPort = 4000;
        m_script->m_changed.notify_all();
        return {};
    }

private:
    std::shared_ptr<Script> m_script;
};

// What OpenLinkUdpSocket opens: the same, and its sends out one interface go out too.
class LinkSocket final : public Socket, public udp::ILinkSends {
public:
    using Socket::Socket;

    udp::SocketError SendBroadcastVia(const void*, size_t size, uint16_t, uint32_t, size_t& sent) override
    {
        sent = size;
        return {};
    }
};

template <class Opened>
std::unique_ptr<udp::IUdpSocket> OpenScripted(udp::SocketError& error)
{
    std::lock_guard lock(g_queueMutex);
    if (g_queue.empty()) {
        error = {udp::SocketErrc::Other, 0, "no scripted socket queued"};
        return nullptr;
    }
    auto socket = std::make_unique<Opened>(std::move(g_queue.front()));
    g_queue.pop_front();
    return socket;
}

void QueueScript(std::shared_ptr<Script> script)
{
    std::lock_guard lock(g_queueMutex);
    g_queue.push_back(std::move(script));
}

} // namespace scripted

namespace udp {

SocketError LoadSocketLibrary()
{
    return {};
}

std::unique_ptr<IUdpSocket> OpenUdpSocket(SocketError& error)
{
    return scripted::OpenScripted<scripted::Socket>(error);
}

std::unique_ptr<IUdpSocket> OpenLinkUdpSocket(SocketError& error)
{
    return scripted::OpenScripted<scripted::LinkSocket>(error);
}

} // namespace udp
