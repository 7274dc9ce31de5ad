#pragma once
// The server's Bindings: an ordered collection of socket handles that it owns.
#include "IdSocketHandle.h"

#include <cstdint>
#include <memory>
#include <vector>

class TIdSocketHandles {
public:
    // A new binding on all local addresses at the collection's default port.
    // Add, Clear and Delete raise EIdException while the server is active: its listeners use the
    // bindings.
    TIdSocketHandle* Add();
    void Clear();
    void Delete(int index);
    int Count() const { return static_cast<int>(m_items.size()); }
    // Raises EIdException for an index outside 0..Count()-1.
    TIdSocketHandle* Items(int index) const;

    uint16_t DefaultPort() const { return m_defaultPort; }
    void SetDefaultPort(uint16_t port) { m_defaultPort = port; }

    // For the server: holds the collection's membership fixed while it is active.
    void SetLocked(bool locked) { m_locked = locked; }

private:
    void RequireUnlocked() const;

    std::vector<std::unique_ptr<TIdSocketHandle>> m_items;
    uint16_t m_defaultPort = 0;
    bool m_locked = false;
};
