#include "IdUDPServer.h"

#include "IdException.h"
#include "IdUDPListenerThread.h"
#include "rtl/ClassRegistry.h"
#include "rtl/Properties.h"

#include <algorithm>
#include <utility>

namespace {

const RegisterComponent<TIdUDPServer> registration("TIdUDPServer");

// The server whose OnUDPRead this thread is running, if any.
thread_local const TIdUDPServer* t_inHandlerOf = nullptr;

[[noreturn]] void RaiseSocketError(const udp::SocketError& error)
{
    throw EIdSocketError(error.code, error.message);
}

struct StoredBinding {
    std::string ip;
    uint16_t port;
};

} // namespace

TIdUDPServer::TIdUDPServer(TComponent* owner) : TComponent(owner)
{
    if (udp::SocketError e = udp::LoadSocketLibrary())
        throw EIdSocketLibraryError(e.message);
}

TIdUDPServer::~TIdUDPServer()
{
    // Unlike SetActive(false), this works from inside the server's own handler too: the listener
    // running that handler is left to finish on its own (Deactivate).
    try {
        Deactivate();
    } catch (...) {
        // Deliberately swallowed: a destructor cannot report, and deactivation raises only for a
        // listener thread that cannot be joined, which it then leaves behind.
    }
}

void TIdUDPServer::SetActive(bool active)
{
    if (active == m_active)
        return;
    RequireNotInHandler(active ? "activated" : "deactivated");
    if (active)
        Activate();
    else
        Deactivate();
}

void TIdUDPServer::Activate()
{
    m_addedBinding = m_bindings.Count() == 0;
    if (m_addedBinding)
        m_bindings.Add();
    m_bindings.SetLocked(true);
    try {
        for (int i = 0; i < m_bindings.Count(); ++i) {
            TIdSocketHandle& binding = *m_bindings.Items(i);
            udp::SocketError error;
            std::unique_ptr<udp::IUdpSocket> socket = m_openSocket(error);
            if (!socket)
                RaiseSocketError(error);
            if (udp::SocketError e = socket->Bind(binding.IP(), binding.Port())) {
                if (e.kind == udp::SocketErrc::AddressInUse)
                    throw EIdCouldNotBindSocket();
                RaiseSocketError(e);
            }
            binding.Attach(std::move(socket));
            m_listeners.push_back(std::make_unique<TIdUDPListenerThread>(*this, binding, m_bufferSize, m_threadedEvent));
            m_listeners.back()->Start();
            if (udp::SocketError e = binding.Handle()->SetBroadcast(m_broadcastEnabled))
                RaiseSocketError(e);
        }
    } catch (...) {
        Deactivate(); // stops what was started and closes what was opened
        throw;
    }
    m_active = true;
}

void TIdUDPServer::Deactivate()
{
    // Stop all first, so that the listeners wind down together; close each socket only after
    // its listener has left it.
    for (auto& listener : m_listeners)
        listener->Stop();
    for (auto& listener : m_listeners) {
        // Only when destroyed from inside its own handler (SetActive refuses that): this listener
        // would wait for the caller, and the caller for it.
        if (listener->WaitsForCaller())
            TIdUDPListenerThread::Abandon(std::move(listener));
        else
            listener->WaitFor();
    }
    m_listeners.clear();
    for (int i = 0; i < m_bindings.Count(); ++i)
        m_bindings.Items(i)->CloseSocket();
    m_bindings.SetLocked(false);
    if (std::exchange(m_addedBinding, false))
        m_bindings.Delete(0);
    m_active = false;
}

void TIdUDPServer::RequireNotInHandler(const char* what) const
{
    // The listener would wait for the handler to return, and the handler for the listener to end.
    // Also for a handler of this server further down the stack (a box's event loop or another
    // server's handler running in between).
    const bool inOwnHandler = t_inHandlerOf == this ||
                              std::any_of(m_listeners.begin(), m_listeners.end(),
                                          [](const auto& listener) { return listener->WaitsForCaller(); });
    if (inOwnHandler)
        throw EIdException(std::string("The UDP server cannot be ") + what + " from inside its own OnUDPRead handler");
}

void TIdUDPServer::SetBufferSize(int size)
{
    if (size < 1 || size > kMaxBufferSize)
        throw EIdException("BufferSize must be 1.." + std::to_string(kMaxBufferSize) + ", not " + std::to_string(size));
    m_bufferSize = size;
}

void TIdUDPServer::SetBroadcastEnabled(bool enabled)
{
    m_broadcastEnabled = enabled;
    if (!m_active)
        return;
    for (int i = 0; i < m_bindings.Count(); ++i)
        if (udp::SocketError e = m_bindings.Items(i)->Handle()->SetBroadcast(enabled))
            RaiseSocketError(e);
}

TUDPReadEvent TIdUDPServer::OnUDPRead() const
{
    std::lock_guard lock(m_handlerMutex);
    return m_onUDPRead;
}

void TIdUDPServer::SetOnUDPRead(TUDPReadEvent handler)
{
    std::lock_guard lock(m_handlerMutex);
    m_onUDPRead = std::move(handler);
}

void TIdUDPServer::DoUDPRead(TStream& data, TIdSocketHandle& binding)
{
    const TUDPReadEvent handler = OnUDPRead();
    if (!handler)
        return;
    struct Mark {
        const TIdUDPServer* outer;
        explicit Mark(const TIdUDPServer* server) : outer(std::exchange(t_inHandlerOf, server)) {}
        ~Mark() { t_inHandlerOf = outer; }
    } mark(this);
    handler(this, &data, &binding);
}

udp::IUdpSocket& TIdUDPServer::BroadcastSocket()
{
    if (!m_active)
        throw EIdException("Cannot broadcast: the UDP server is not active");
    udp::IUdpSocket& socket = *m_bindings.Items(0)->Handle();
    if (udp::SocketError e = socket.SetBroadcast(true))
        RaiseSocketError(e);
    return socket;
}

void TIdUDPServer::FinishBroadcast(udp::IUdpSocket& socket, const udp::SocketError& error, size_t sent, size_t size)
{
    // A failed send leaves the option on.
    if (error)
        RaiseSocketError(error);
    if (sent != size)
        throw EIdSocketError(0, "Only " + std::to_string(sent) + " of " + std::to_string(size) +
                                    " bytes of the broadcast were sent");
    if (udp::SocketError e = socket.SetBroadcast(m_broadcastEnabled))
        RaiseSocketError(e);
}

void TIdUDPServer::Broadcast(const std::string& text, uint16_t port)
{
    udp::IUdpSocket& socket = BroadcastSocket();
    size_t sent = 0;
    const udp::SocketError error = socket.SendTo(text.data(), text.size(), udp::kLimitedBroadcast, port, sent);
    FinishBroadcast(socket, error, sent, text.size());
}

void TIdUDPServer::SetProperty(std::string_view name, const TValue& value, TComponent& root)
{
    if (name == "DefaultPort") {
        SetDefaultPort(static_cast<uint16_t>(IntegerValue(value, name, 0, 65535)));
    } else if (name == "Bindings") {
        if (value.kind != TValue::Kind::Collection)
            throw EPropertyError("Property 'Bindings' needs a collection, not " + std::string(KindName(value.kind)));
        // Read every item before changing anything, so a bad item leaves the bindings as they were.
        std::vector<StoredBinding> stored;
        for (const TCollectionItemValue& item : value.items) {
            StoredBinding& b = stored.emplace_back(StoredBinding{"", DefaultPort()});
            for (const TPropertyValue& p : item.properties) {
                const std::string qualified = "Bindings." + p.name;
                if (p.name == "IP")
                    b.ip = StringValue(p.Value(), qualified);
                else if (p.name == "Port")
                    b.port = static_cast<uint16_t>(IntegerValue(p.Value(), qualified, 0, 65535));
                else
                    UnknownProperty(qualified);
            }
        }
        m_bindings.Clear();
        for (const StoredBinding& b : stored) {
            TIdSocketHandle* binding = m_bindings.Add();
            binding->SetIP(b.ip);
            binding->SetPort(b.port);
        }
    } else if (name == "OnUDPRead") {
        SetOnUDPRead(ResolveEvent<TUDPReadEvent>(value, name, root));
    } else if (name == "BufferSize") {
        SetBufferSize(static_cast<int>(IntegerValue(value, name, 1, kMaxBufferSize)));
    } else if (name == "BroadcastEnabled") {
        SetBroadcastEnabled(BooleanValue(value, name));
    } else if (name == "ThreadedEvent") {
        SetThreadedEvent(BooleanValue(value, name));
    } else {
        TComponent::SetProperty(name, value, root);
    }
}
