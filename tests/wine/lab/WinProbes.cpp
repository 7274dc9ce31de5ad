/*
 * Sends datagrams, tries ports and counts handles for the lab tests. Each socket lives only within
 * its call, so the probes themselves hold no port afterwards.
 */
#include "WinProbes.h"

#include "udp/UdpSocket.h"

#include <gtest/gtest.h>

#include <windows.h>

void SendDatagram(const std::string& ip, uint16_t port, const std::string& bytes)
{
    udp::SocketError error;
    auto socket = udp::OpenUdpSocket(error);
    size_t sent = 0;
    if (socket)
        error = socket->SendTo(bytes.data(), bytes.size(), ip, port, sent);
    ASSERT_FALSE(error) << "cannot send " << bytes.size() << " bytes to " << ip << ": " << error.message;
    ASSERT_EQ(sent, bytes.size());
}

bool PortIsFree(uint16_t port)
{
    udp::SocketError error;
    auto socket = udp::OpenUdpSocket(error);
    if (!socket) {
        ADD_FAILURE() << "cannot open a socket: " << error.message;
        return false;
    }
    // An empty address stands for all local ones; no error from Bind means the port was free.
    return !socket->Bind("", port);
}

unsigned long OpenHandles()
{
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}
