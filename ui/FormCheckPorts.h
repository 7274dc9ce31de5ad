#pragma once
// The link check's view of the running program: the computer's name from the system, the
// window's UDP endpoint for the probe, and the application's event loop and message box.
#include "LinkCheck.h"

class TIdUDPServer;

class FormCheckPorts final : public INameSource, public IProbeSender, public IEventPump, public IMessageBox {
public:
    explicit FormCheckPorts(TIdUDPServer& endpoint) : m_endpoint(endpoint) {}

    bool GetComputerName(char* buffer, uint32_t* size) override;
    void Broadcast(const std::string& text, uint16_t port) override;
    void Sleep(uint32_t milliseconds) override;
    void ProcessMessages() override;
    void Show(const std::string& text) override;

private:
    TIdUDPServer& m_endpoint;
};
