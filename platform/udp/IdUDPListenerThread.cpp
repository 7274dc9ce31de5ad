#include "IdUDPListenerThread.h"

#include "IdException.h"
#include "IdSocketHandle.h"
#include "IdUDPServer.h"
#include "rtl/Stream.h"
#include "rtl/Synchronize.h"

#include <algorithm>
#include <system_error>

TIdUDPListenerThread::TIdUDPListenerThread(TIdUDPServer& server, TIdSocketHandle& binding, size_t bufferSize,
                                           bool threadedEvent)
    : m_server(server), m_binding(binding), m_buffer(bufferSize), m_threadedEvent(threadedEvent)
{
}

TIdUDPListenerThread::~TIdUDPListenerThread()
{
    if (m_thread.joinable()) {
        Stop();
        WaitFor();
    }
}

void TIdUDPListenerThread::Start()
{
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        throw EIdException(std::string("Could not start the UDP listener thread: ") + e.what());
    }
}

void TIdUDPListenerThread::Stop()
{
    {
        std::lock_guard lock(m_pauseMutex);
        m_stop = true;
    }
    m_pauseEnds.notify_all();
    m_binding.Handle()->Wake();
}

void TIdUDPListenerThread::WaitFor()
{
    if (!m_thread.joinable())
        return;
    if (IsMainThread())
        WaitWhileSynchronizing([this] { return m_finished.load(); });
    m_thread.join();
}

bool TIdUDPListenerThread::WaitsForCaller() const
{
    if (m_threadedEvent)
        return m_thread.get_id() == std::this_thread::get_id();
    return m_inHandler && IsMainThread();
}

void TIdUDPListenerThread::Abandon(std::unique_ptr<TIdUDPListenerThread> self)
{
    self->Stop();
    self->m_abandonedSocket = self->m_binding.DetachSocket();
    self->m_thread.detach();
    // The thread is inside the handler that called this (on itself, or blocked in Synchronize
    // until it returns), so it cannot reach the end of Run before it sees m_self.
    TIdUDPListenerThread* thread = self.get();
    thread->m_self = std::move(self);
}

void TIdUDPListenerThread::Run()
{
    udp::IUdpSocket& socket = *m_binding.Handle();
    std::chrono::milliseconds pause = kFirstRetryPause;
    while (!m_stop) {
        udp::SocketError error;
        const udp::WaitResult result = socket.Wait(error);
        if (m_stop || result == udp::WaitResult::Woken)
            break;
        if (result == udp::WaitResult::Failed) {
            // Nothing to report it to, and the server stays active: try again after a pause,
            // longer while the failures last, rather than spinning on it or giving up.
            PauseAfterFailedWait(pause);
            pause = std::min(pause * 2, kLongestRetryPause);
            continue;
        }
        pause = kFirstRetryPause;
        // An error on one datagram (or one too long for the buffer) loses that datagram only.
        if (!Receive(socket))
            continue;
        if (m_threadedEvent)
            Deliver();
        else
            Synchronize([&] { DeliverWaiting(socket); });
    }
    if (m_self) {
        m_self.reset(); // abandoned by a destroyed server: frees this thread's object and socket
        return;
    }
    m_finished = true;
    WakeSynchronizeWaiters();
}

bool TIdUDPListenerThread::Receive(udp::IUdpSocket& socket)
{
    udp::Datagram datagram;
    if (socket.ReceiveFrom(m_buffer.data(), m_buffer.size(), datagram))
        return false;
    if (datagram.truncated)
        return false;
    m_size = datagram.size;
    m_binding.SetPeer(std::move(datagram.peerIp), datagram.peerPort, datagram.interfaceIndex);
    return true;
}

void TIdUDPListenerThread::DeliverWaiting(udp::IUdpSocket& socket)
{
    Deliver();
    // The listener waits until this returns, so the main thread may take what else is already
    // waiting on the socket itself: every datagram still reaches the handler on its own and in
    // order, but a burst costs one hand-over instead of one per datagram, and one processing of
    // pending events handles all of it. Bounded, so that a flood cannot hold the main thread.
    for (int more = 0; more < kMostPerHandOver && !m_stop; ++more) {
        udp::Datagram datagram;
        if (socket.ReceiveFrom(m_buffer.data(), m_buffer.size(), datagram))
            break; // nothing more waiting (the socket never blocks here), or an error the listener meets next
        if (datagram.truncated)
            continue;
        m_size = datagram.size;
        m_binding.SetPeer(std::move(datagram.peerIp), datagram.peerPort, datagram.interfaceIndex);
        Deliver();
    }
}

void TIdUDPListenerThread::PauseAfterFailedWait(std::chrono::milliseconds pause)
{
    std::unique_lock lock(m_pauseMutex);
    m_pauseEnds.wait_for(lock, pause, [this] { return m_stop.load(); });
}

void TIdUDPListenerThread::Deliver()
{
    try {
        TMemoryStream data;
        data.WriteBuffer(m_buffer.data(), static_cast<int64_t>(m_size));
        data.SetPosition(0);
        m_inHandler = true;
        struct Leave {
            std::atomic<bool>& flag;
            ~Leave() { flag = false; }
        } leave{m_inHandler};
        m_server.DoUDPRead(data, m_binding);
    } catch (...) {
        // What the handler raises concerns that datagram only; the listener goes on.
    }
}
