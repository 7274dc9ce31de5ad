/*
 * Each method forwards its arguments unchanged in a single call.
 */
#include "FormCheckPorts.h"

#include "forms/Application.h"
#include "os/Kernel32.h"
#include "udp/IdUDPServer.h"

bool FormCheckPorts::GetComputerName(char* buffer, uint32_t* size)
{
    // On entry size holds the buffer's capacity, on success the name's length.
    return os::GetComputerNameA(buffer, size);
}

void FormCheckPorts::Broadcast(const std::string& text, uint16_t port)
{
    m_endpoint.Broadcast(text, port);
}

void FormCheckPorts::Sleep(uint32_t milliseconds)
{
    os::Sleep(milliseconds);
}

void FormCheckPorts::ProcessMessages()
{
    // Event handlers can run before this returns.
    Application->ProcessMessages();
}

void FormCheckPorts::Show(const std::string& text)
{
    Application->ShowMessage(text);
}
