#pragma once
// Records what an OnUDPRead handler is given, in order, on whichever thread it runs.
#include "udp/IdUDPServer.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ReceivedDatagram {
    std::string bytes;
    int64_t positionAtEntry = -1;
    std::string peerIp;
    uint16_t peerPort = 0;
    uint32_t interfaceIndex = 0; // the interface it arrived on
    TObject* sender = nullptr;
    std::thread::id thread;
};

class ReceivedLog {
public:
    static constexpr std::chrono::seconds kWatchdog{10};

    // A handler that appends each datagram; it wakes a main thread waiting in WaitForCount().
    TUDPReadEvent Handler();

    size_t Count() const;
    std::vector<ReceivedDatagram> Items() const;
    // The datagrams' sizes, in arrival order.
    std::vector<size_t> Sizes() const;

    // Runs hand-overs until at least `count` datagrams are in; false when the watchdog ran out.
    bool WaitForCount(size_t count) const;

private:
    mutable std::mutex m_mutex;
    std::vector<ReceivedDatagram> m_items;
};
