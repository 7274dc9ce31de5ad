/*
 * Gives the link check the computer's name and passes its probe to the endpoint.
 */
#include "ConsoleCheckPorts.h"

#include "os/Kernel32.h"
#include "udp/IdUDPServer.h"

namespace cli {

bool ConsoleCheckPorts::GetComputerName(char* buffer, uint32_t* size)
{
    m_nameRead = os::GetComputerNameA(buffer, size);
    // A failed query empties the name, so none stays from an earlier one.
    m_name = m_nameRead ? std::string(buffer, *size) : std::string();
    return m_nameRead;
}

void ConsoleCheckPorts::Broadcast(const std::string& text, uint16_t port)
{
    m_endpoint.Broadcast(text, port);
}

void ConsoleCheckPorts::Show(const std::string& /*text*/)
{
}

} // namespace cli
