#pragma once
// The listener of one binding: sleeps until a datagram arrives or it is told to stop, reads the
// datagram into a BufferSize buffer and hands it to the server's OnUDPRead, on the main thread
// through Synchronize (or on itself when ThreadedEvent is set). While it waits for the main
// thread, the main thread also handles the datagrams already waiting behind that one.
//
// It ends only when told to stop. A failed wait for a datagram is retried after a pause that
// doubles from kFirstRetryPause up to kLongestRetryPause while the failures last; Stop() cuts a
// pause short at once. A datagram that cannot be read is lost, and the listener goes on.
#include "UdpSocket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TIdUDPServer;
class TIdSocketHandle;

class TIdUDPListenerThread {
public:
    static constexpr std::chrono::milliseconds kFirstRetryPause{10};
    static constexpr std::chrono::milliseconds kLongestRetryPause{200};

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

    // True when WaitFor() on this thread would wait for the caller itself: the caller is inside
    // this listener's OnUDPRead (on the listener thread, or on the main thread that it waits for).
    bool WaitsForCaller() const;
    // For a server destroyed from inside this listener's handler, where the thread can be neither
    // joined nor left with a socket that is about to go: stops the thread and hands it `self` and
    // its binding's socket, which it frees when it ends, right after the handler has returned.
    // Nothing of the server or the binding is used after that.
    static void Abandon(std::unique_ptr<TIdUDPListenerThread> self);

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
    // Sleeps before the next wait after a failed one; returns early when told to stop.
    void PauseAfterFailedWait(std::chrono::milliseconds pause);

    TIdUDPServer& m_server;
    TIdSocketHandle& m_binding;
    std::vector<uint8_t> m_buffer;
    size_t m_size = 0; // bytes of the datagram in the buffer
    const bool m_threadedEvent;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_inHandler{false};
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseEnds; // Stop() cuts a pause short
    std::unique_ptr<udp::IUdpSocket> m_abandonedSocket;
    std::unique_ptr<TIdUDPListenerThread> m_self; // set when abandoned: the thread frees itself
    std::thread m_thread;
};
