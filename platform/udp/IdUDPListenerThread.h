#pragma once
// The listener of one binding: sleeps until a datagram arrives or it is told to stop, reads the
// datagram into a BufferSize buffer and hands it to the server's OnUDPRead, on the main thread
// through Synchronize (or on itself when ThreadedEvent is set). While it waits for the main
// thread, the main thread also handles the datagrams already waiting behind that one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

class TIdUDPServer;
class TIdSocketHandle;
namespace udp {
class IUdpSocket;
}

class TIdUDPListenerThread {
public:
    // `binding` must hold an open, bound socket for the thread's whole life.
    TIdUDPListenerThread(TIdUDPServer& server, TIdSocketHandle& binding, size_t bufferSize, bool threadedEvent);
    ~TIdUDPListenerThread(); // stops and waits when the caller has not
    TIdUDPListenerThread(const TIdUDPListenerThread&) = delete;
    TIdUDPListenerThread& operator=(const TIdUDPListenerThread&) = delete;

    // Raises EIdException when the thread cannot be created.
    void Start();
    // Sets the stop flag and wakes the thread; returns at once.
    void Stop();
    // Waits for the thread to end. On the main thread it keeps running hand-overs meanwhile, so a
    // listener blocked in Synchronize can finish.
    void WaitFor();

private:
    // At most this many datagrams that were already waiting ride along with one hand-over.
    static constexpr int kMostPerHandOver = 256;

    void Run();
    // Takes one datagram off the socket into the buffer; false when there is none to deliver.
    bool Receive(udp::IUdpSocket& socket);
    // On the main thread, while the listener waits: the received datagram and those waiting.
    void DeliverWaiting(udp::IUdpSocket& socket);
    // Runs OnUDPRead for the datagram in the buffer.
    void Deliver();

    TIdUDPServer& m_server;
    TIdSocketHandle& m_binding;
    std::vector<uint8_t> m_buffer;
    size_t m_size = 0; // bytes of the datagram in the buffer
    const bool m_threadedEvent;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};
