/*
 * Finds named byte blocks, first in a mutex-guarded table filled by registration, then among the
 * executable's own resources.
 */
#include "Resources.h"

#include "ModuleResources.h"

#include <map>
#include <mutex>

namespace {

struct Table {
    std::mutex mutex;
    std::map<std::string, std::span<const uint8_t>, std::less<>> entries;
};

Table& TheTable()
{
    // Built on first use, because registrations can run during static initialisation of other
    // source files.
    static Table table;
    return table;
}

} // namespace

void RegisterNamedResource(std::string name, std::span<const uint8_t> bytes)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    // Stores only the view, not the bytes; a repeated name replaces the earlier entry.
    t.entries[std::move(name)] = bytes;
}

std::optional<std::span<const uint8_t>> FindNamedResource(std::string_view name)
{
    {
        Table& t = TheTable();
        std::lock_guard lock(t.mutex);
        auto it = t.entries.find(name);
        if (it != t.entries.end())
            return it->second;
    }
    // Registered bytes come first, so tests can supply their own; then the executable's own.
    return FindModuleResource(name);
}
