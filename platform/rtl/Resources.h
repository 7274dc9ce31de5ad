#pragma once
// Named binary resources of the program (the stored window layout, the icon).
// On Windows they are the executable's RCDATA/ICON resources; elsewhere the build embeds the same
// bytes and registers them at start-up.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Registers `bytes` under `name`; the bytes must outlive the program (static data).
void RegisterNamedResource(std::string name, std::span<const uint8_t> bytes);

// The bytes of the resource `name`, or nothing when the program has none of that name.
std::optional<std::span<const uint8_t>> FindNamedResource(std::string_view name);

// Registers a resource at static initialisation.
struct ResourceRegistration {
    ResourceRegistration(std::string name, std::span<const uint8_t> bytes) { RegisterNamedResource(std::move(name), bytes); }
};
