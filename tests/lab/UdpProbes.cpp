#include "UdpProbes.h"

#include "LabError.h"
#include "NetnsGuard.h"

#include <filesystem>

void SendDatagram(const std::string& ip, uint16_t port, const std::string& bytes)
{
    lab::RequireLabNamespace();
    udp::SocketError error;
    auto socket = udp::OpenUdpSocket(error);
    size_t sent = 0;
    if (socket)
        error = socket->SendTo(bytes.data(), bytes.size(), ip, port, sent);
    if (error)
        throw lab::LabError("cannot send " + std::to_string(bytes.size()) + " bytes to " + ip + ": " + error.message);
    if (sent != bytes.size())
        throw lab::LabError("sent only " + std::to_string(sent) + " of " + std::to_string(bytes.size()) + " bytes");
}

bool PortIsFree(uint16_t port)
{
    udp::SocketError error;
    auto socket = udp::OpenUdpSocket(error);
    if (!socket)
        throw lab::LabError("cannot open a socket: " + error.message);
    return !socket->Bind("", port);
}

int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}
