#pragma once
// The link check's view of the console program: the computer's name from the system and the
// program's UDP endpoint for the probe. The event pump is ConsolePump.
#include "LinkCheck.h"

#include <string>

class TIdUDPServer;

namespace cli {

class ConsoleCheckPorts final : public INameSource, public IProbeSender, public IMessageBox {
public:
    explicit ConsoleCheckPorts(TIdUDPServer& endpoint) : m_endpoint(endpoint) {}

    // The system's name query; remembers what it gave, since the check wipes its copy.
    bool GetComputerName(char* buffer, uint32_t* size) override;
    void Broadcast(const std::string& text, uint16_t port) override;
    // Shows nothing: the console prints the check's result once it has ended, with the reason
    // and the time that a message box does not get.
    void Show(const std::string& text) override;

    const std::string& Name() const { return m_name; }
    bool NameRead() const { return m_nameRead; }

private:
    TIdUDPServer& m_endpoint;
    std::string m_name;
    bool m_nameRead = false;
};

} // namespace cli
