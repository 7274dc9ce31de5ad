#pragma once
// The resources built into the executable itself, where the platform has such a thing (Windows'
// RCDATA); elsewhere there are none and every resource is registered at start-up.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

std::optional<std::span<const uint8_t>> FindModuleResource(std::string_view name);
