/*
 * Records datagrams for tests: the read handler copies each into a list under a mutex and wakes
 * the waiter, which counts again in WaitForCount().
 */
#include "ReceivedLog.h"

#include "PumpUntil.h"
#include "rtl/Stream.h"
#include "rtl/Synchronize.h"

TUDPReadEvent ReceivedLog::Handler()
{
    // Holds a bare `this`, so the log must outlive whatever calls the handler.
    return [this](TObject* sender, TStream* data, TIdSocketHandle* binding) {
        ReceivedDatagram d;
        // Taken before the rewind below, which makes the read cover the whole datagram.
        d.positionAtEntry = data->Position();
        d.bytes.resize(static_cast<size_t>(data->Size()));
        data->SetPosition(0);
        data->ReadBuffer(d.bytes.data(), data->Size());
        d.peerIp = binding->PeerIP();
        d.peerPort = binding->PeerPort();
        d.interfaceIndex = binding->InterfaceIndex();
        d.sender = sender;
        d.thread = std::this_thread::get_id();
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back(std::move(d));
        }
        // Called with m_mutex released, because the waiter's condition takes it in Count().
        WakeSynchronizeWaiters();
    };
}

size_t ReceivedLog::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

std::vector<ReceivedDatagram> ReceivedLog::Items() const
{
    std::lock_guard lock(m_mutex);
    return m_items;
}

std::vector<size_t> ReceivedLog::Sizes() const
{
    std::vector<size_t> sizes;
    for (const ReceivedDatagram& d : Items())
        sizes.push_back(d.bytes.size());
    return sizes;
}

bool ReceivedLog::WaitForCount(size_t count) const
{
    return lab::PumpUntil([&] { return Count() >= count; }, kWatchdog);
}
