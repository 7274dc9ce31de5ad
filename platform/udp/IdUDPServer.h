#pragma once
// The UDP server component: binds one UDP socket per binding while Active, runs a listener thread
// for each, and hands every datagram to OnUDPRead; Broadcast() sends one datagram to
// 255.255.255.255 from the first binding's socket.
#include "IdSocketHandles.h"
#include "rtl/Component.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TStream;
class TIdUDPListenerThread;

// AData holds exactly one datagram, positioned at its start; ABinding names the sender.
using TUDPReadEvent = std::function<void(TObject* Sender, TStream* AData, TIdSocketHandle* ABinding)>;

class TIdUDPServer : public TComponent {
public:
    static constexpr int kDefaultBufferSize = 8192;
    static constexpr int kMaxBufferSize = 65536; // room for the largest UDP datagram

    explicit TIdUDPServer(TComponent* owner);
    ~TIdUDPServer() override; // deactivates first; never throws

    // The port of the binding that activation adds when Bindings is empty.
    uint16_t DefaultPort() const { return m_bindings.DefaultPort(); }
    void SetDefaultPort(uint16_t port) { m_bindings.SetDefaultPort(port); }

    // Activation binds every binding (or one on DefaultPort, all local addresses, when there is
    // none) and starts the listeners; it raises EIdCouldNotBindSocket when a port is taken and
    // EIdSocketError for other socket failures, leaving nothing open. Deactivation stops and joins
    // the listeners (running their pending hand-overs meanwhile) and closes the sockets: the ports
    // are free when it returns. Neither may be asked of a server from inside its own OnUDPRead
    // (EIdException). Destroying the server there is allowed: the listener running the handler
    // closes its socket and ends once the handler has returned. The handler must not touch the
    // server after destroying it, and a handler that deactivation itself runs (a datagram that
    // was waiting) must not destroy it.
    bool Active() const { return m_active; }
    void SetActive(bool active);

    // Changes take effect at the next activation. While active, the binding that activation
    // added for an empty collection is in it; deactivation takes it out again.
    TIdSocketHandles& Bindings() { return m_bindings; }

    // Receive buffer of each listener, 1..kMaxBufferSize bytes; a longer datagram is dropped.
    // Takes effect at the next activation.
    int BufferSize() const { return m_bufferSize; }
    void SetBufferSize(int size);

    // The sockets' broadcast option outside Broadcast(); applied at once while active.
    bool BroadcastEnabled() const { return m_broadcastEnabled; }
    void SetBroadcastEnabled(bool enabled);

    // false: OnUDPRead runs on the main thread through Synchronize; true: on the listener thread.
    // Takes effect at the next activation.
    bool ThreadedEvent() const { return m_threadedEvent; }
    void SetThreadedEvent(bool threaded) { m_threadedEvent = threaded; }

    TUDPReadEvent OnUDPRead() const;
    void SetOnUDPRead(TUDPReadEvent handler);

    // Sends `text` as one datagram to 255.255.255.255:port from the first binding's socket,
    // with the broadcast option on just for the send: afterwards it is back at BroadcastEnabled,
    // unless the send failed, which leaves it on. Raises EIdSocketError when the option cannot be
    // set, the send fails or the stack takes fewer bytes, EIdException when not active.
    void Broadcast(const std::string& text, uint16_t port);

    // The same, out the interface `interfaceIndex` only (see udp/NetInterface.h), with that
    // interface's own address as the source: a probe of one link of a host with several. An
    // interface that is gone, down, without a carrier or without an IPv4 address raises
    // EIdSocketError saying so, and nothing is sent. Needs EnableBroadcastVia() before the
    // activation (EIdException otherwise). The window never uses either: both are in
    // IdUDPServerLinks.cpp, so that a program that does not call them links none of the
    // interface code behind them.
    void BroadcastVia(const std::string& text, uint16_t port, uint32_t interfaceIndex);
    // Makes the next activation open sockets that can send out one interface (udp/LinkSocket.h).
    // Not while active (EIdException).
    void EnableBroadcastVia();

    // Stored properties: DefaultPort, Bindings (items with IP and Port), OnUDPRead, BufferSize,
    // BroadcastEnabled, ThreadedEvent; the design-time position through TComponent.
    void SetProperty(std::string_view name, const TValue& value, TComponent& root) override;

private:
    friend class TIdUDPListenerThread;
    // Runs OnUDPRead for one datagram, on whichever thread the listener chose.
    void DoUDPRead(TStream& data, TIdSocketHandle& binding);

    void Activate();
    void Deactivate();
    void RequireNotInHandler(const char* what) const;
    // Broadcast() and BroadcastVia() around the socket's own send: the first binding's socket with
    // the broadcast option on, then the send's outcome checked and the option put back.
    udp::IUdpSocket& BroadcastSocket();
    void FinishBroadcast(udp::IUdpSocket& socket, const udp::SocketError& error, size_t sent, size_t size);

    TIdSocketHandles m_bindings;
    std::vector<std::unique_ptr<TIdUDPListenerThread>> m_listeners;
    bool m_active = false;
    bool m_addedBinding = false; // activation added the only binding
    int m_bufferSize = kDefaultBufferSize;
    bool m_broadcastEnabled = false;
    bool m_threadedEvent = false;
    // How activation opens each binding's socket: udp::OpenUdpSocket, or OpenLinkUdpSocket after
    // EnableBroadcastVia().
    std::unique_ptr<udp::IUdpSocket> (*m_openSocket)(udp::SocketError&) = udp::OpenUdpSocket;
    mutable std::mutex m_handlerMutex; // OnUDPRead may be read on a listener thread
    TUDPReadEvent m_onUDPRead;
};
