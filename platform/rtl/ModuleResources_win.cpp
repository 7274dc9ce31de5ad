// The executable's own RCDATA resources (TFORM1, from the resource script).
#include "ModuleResources.h"

#include <string>

#include <windows.h>

// Loaded resources stay mapped for the life of the module, so the span stays valid; nothing is
// freed.
std::optional<std::span<const uint8_t>> FindModuleResource(std::string_view name)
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
