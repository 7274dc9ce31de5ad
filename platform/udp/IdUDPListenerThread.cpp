#include "IdUDPListenerThread.h"

#include "IdException.h"
#include "IdSocketHandle.h"
#include "IdUDPServer.h"
#include "rtl/Stream.h"
#include "rtl/Synchronize.h"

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
    m_stop = true;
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

void TIdUDPListenerThread::Run()
{
    udp::IUdpSocket& socket = *m_binding.Handle();
    for (;;) {
        udp::SocketError error;
        // A failed wait ends the listener rather than spinning on it.
        if (socket.Wait(error) != udp::WaitResult::Readable || m_stop)
            break;
        udp::Datagram datagram;
        // An error on one datagram (or one too long for the buffer) loses that datagram only.
        if (socket.ReceiveFrom(m_buffer.data(), m_buffer.size(), datagram) || datagram.truncated)
            continue;
        m_binding.SetPeer(std::move(datagram.peerIp), datagram.peerPort);
        Deliver(m_buffer.data(), datagram.size);
    }
    m_finished = true;
    WakeSynchronizeWaiters();
}

void TIdUDPListenerThread::Deliver(const uint8_t* bytes, size_t size)
{
    try {
        TMemoryStream data;
        data.WriteBuffer(bytes, static_cast<int64_t>(size));
        data.SetPosition(0);
        if (m_threadedEvent)
            m_server.DoUDPRead(data, m_binding);
        else
            Synchronize([&] { m_server.DoUDPRead(data, m_binding); });
    } catch (...) {
        // What the handler raises concerns that datagram only; the listener goes on.
    }
}
