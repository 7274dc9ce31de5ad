#pragma once
// A socket backend of udp/UdpSocket.h with no network behind it: the socket that
// udp::OpenUdpSocket opens serves the datagrams given to Serve(), one per ReceiveFrom, as a
// kernel would (a datagram longer than the buffer is consumed and reported truncated). It never
// sends. The fuzz targets link it in place of the platform's backend, so nothing they do can
// reach a real socket.
#include "udp/UdpSocket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct ScriptedDatagram {
    std::vector<uint8_t> bytes;
    std::string peerIp;
    uint16_t peerPort = 0;
    bool receiveFails = false; // ReceiveFrom reports an error and takes the datagram off
    bool waitFails = false;    // the Wait() before this datagram fails instead
};

// Queues datagrams on the open socket, or for the next one opened when none is.
void Serve(std::vector<ScriptedDatagram> datagrams);

// True when the open socket has nothing left to serve and its reader is back in Wait():
// everything served has been handled. The reader calls
// WakeSynchronizeWaiters() when this becomes true, so WaitWhileSynchronizing can wait for it.
bool ServedAll();

// Sockets open now (opened and not yet destroyed).
int OpenSockets();

} // namespace fuzz
