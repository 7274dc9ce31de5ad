#pragma once
// A bounded map that keeps the entries touched most recently: when it is full, a new key takes
// the place of the one last touched longest ago. What peers send decides its keys, so its size
// must not: a host that forges source addresses pushes out only the oldest, never the hosts
// heard now.
#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <utility>

namespace cli {

template <class Key, class Value>
class RecentMap {
public:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Clock::time_point when; // last touched
        Value value;
    };

    explicit RecentMap(size_t capacity) : m_capacity(capacity) {}

    // The entry of `key`, made when new; its time moves on to `when` (never back). Sets
    // `evicted` when a new key had to push out the oldest.
    Entry& Touch(const Key& key, Clock::time_point when, bool& evicted)
    {
        evicted = false;
        auto found = m_entries.find(key);
        if (found == m_entries.end()) {
            if (m_entries.size() >= m_capacity && !m_byTime.empty()) {
                Erase(m_byTime.begin()->second);
                evicted = true;
            }
            found = m_entries.emplace(key, Entry{when, Value{}}).first;
            m_byTime.emplace(when, key);
        } else if (when > found->second.when) {
            m_byTime.erase({found->second.when, key});
            found->second.when = when;
            m_byTime.emplace(when, key);
        }
        return found->second;
    }
    Entry* Find(const Key& key)
    {
        const auto found = m_entries.find(key);
        return found == m_entries.end() ? nullptr : &found->second;
    }
    void Erase(const Key& key)
    {
        const auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        m_byTime.erase({found->second.when, key});
        m_entries.erase(found);
    }
    // Erases every entry for which drop(key, entry) holds.
    template <class Drop>
    void EraseIf(Drop drop)
    {
        for (auto i = m_entries.begin(); i != m_entries.end();) {
            if (drop(i->first, i->second)) {
                m_byTime.erase({i->second.when, i->first});
                i = m_entries.erase(i);
            } else {
                ++i;
            }
        }
    }
    void Clear()
    {
        m_entries.clear();
        m_byTime.clear();
    }

    size_t Size() const { return m_entries.size(); }
    // In key order.
    const std::map<Key, Entry>& Entries() const { return m_entries; }

private:
    size_t m_capacity;
    std::map<Key, Entry> m_entries;
    std::set<std::pair<Clock::time_point, Key>> m_byTime;
};

} // namespace cli
