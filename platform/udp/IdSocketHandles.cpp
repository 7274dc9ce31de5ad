/*
 * Keeps the server's bindings in order and refuses to add or remove one while the collection is
 * locked.
 */
#include "IdSocketHandles.h"

#include "IdException.h"

#include <string>

TIdSocketHandle* TIdSocketHandles::Add()
{
    RequireUnlocked();
    auto& item = m_items.emplace_back(std::make_unique<TIdSocketHandle>());
    // Copies the default as it is now; changing it later leaves this binding's port alone.
    item->SetPort(m_defaultPort);
    return item.get();
}

void TIdSocketHandles::Clear()
{
    RequireUnlocked();
    m_items.clear();
}

void TIdSocketHandles::Delete(int index)
{
    RequireUnlocked();
    // Called for its range check, which must pass before erase uses the index.
    Items(index);
    m_items.erase(m_items.begin() + index);
}

TIdSocketHandle* TIdSocketHandles::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EIdException("Binding index " + std::to_string(index) + " is out of range (" +
                           std::to_string(Count()) + " bindings)");
    return m_items[static_cast<size_t>(index)].get();
}

void TIdSocketHandles::RequireUnlocked() const
{
    if (m_locked)
        throw EIdException("Bindings cannot change while the UDP server is active");
}
