/*
 * Sends single datagrams, tries whether a port can be bound, and compares snapshots of the
 * process's open descriptors. Failing to open a socket raises lab::LabError, while a failed bind
 * is an answer, not an error.
 */
#include "UdpProbes.h"

#include "LabError.h"
#include "NetnsGuard.h"

#include <filesystem>

#include <unistd.h>

void SendDatagram(const std::string& ip, uint16_t port, const std::string& bytes)
{
    lab::RequireLabNamespace();
    udp::SocketError error;
    auto socket = udp::OpenUdpSocket(error);
    size_t sent = 0;
    if (socket)
        error = socket->SendTo(bytes.data(), bytes.size(), ip, port, sent);
    // A failed open skips SendTo and leaves its own error here, so one test covers both steps.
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
    // Bind returns an error that is true on failure, so the port counts as taken whatever the
    // reason.
    return !socket->Bind("", port);
}

DescriptorSet OpenDescriptors()
{
    // The listing's own descriptor is left out: it takes the lowest free number, which moves.
    const std::string listing = "/proc/" + std::to_string(::getpid()) + "/fd";
    DescriptorSet open;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target != listing) // one closed while listing cannot be read, and is not open
            open.insert(entry.path().filename().string() + " -> " + target.string());
    }
    return open;
}

std::string DescriptorsOpenedSince(const DescriptorSet& before)
{
    std::string opened;
    // The set is ordered as text, so a new 10 is listed before a new 9.
    for (const std::string& fd : OpenDescriptors())
        if (!before.count(fd))
            opened += (opened.empty() ? "" : ", ") + fd;
    return opened;
}
