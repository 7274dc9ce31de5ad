/*
 * Reports that the executable holds no built-in resource, whatever the name.
 */
#include "ModuleResources.h"

std::optional<std::span<const uint8_t>> FindModuleResource(std::string_view)
{
    return std::nullopt;
}
