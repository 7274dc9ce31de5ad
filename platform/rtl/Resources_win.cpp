// Named resources on Windows: the executable's own RCDATA resources (TFORM1, from the resource
// script), after any bytes registered at run time, which tests use to supply their own.
#include "Resources.h"

#include <map>
#include <mutex>

#include <windows.h>

namespace {

struct Table {
    std::mutex mutex;
    std::map<std::string, std::span<const uint8_t>, std::less<>> entries;
};

Table& TheTable()
{
    static Table table;
    return table;
}

std::optional<std::span<const uint8_t>> FindRegistered(std::string_view name)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(name);
    if (it == t.entries.end())
        return std::nullopt;
    return it->second;
}

// An RCDATA resource of the executable. Loaded resources stay mapped for the life of the module,
// so the span stays valid; nothing is freed.
std::optional<std::span<const uint8_t>> FindModuleRcData(std::string_view name)
{
    const std::string terminated(name);
    HRSRC info = FindResourceA(nullptr, terminated.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (!info)
        return std::nullopt;
    const DWORD size = SizeofResource(nullptr, info);
    HGLOBAL loaded = LoadResource(nullptr, info);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return std::nullopt;
    return std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size);
}

} // namespace

void RegisterNamedResource(std::string name, std::span<const uint8_t> bytes)
{
    Table& t = TheTable();
    std::lock_guard lock(t.mutex);
    t.entries[std::move(name)] = bytes;
}

std::optional<std::span<const uint8_t>> FindNamedResource(std::string_view name)
{
    if (auto registered = FindRegistered(name))
        return registered;
    return FindModuleRcData(name);
}
