#pragma once
// Writes a layout as a binary form stream (platform/forms/FormStream.h), each value in the
// smallest encoding the format has for it: integers as 8, 16 or 32 bits (64 when they must),
// strings up to 255 bytes as short strings.
#include "LayoutObject.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

class LayoutWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<uint8_t> WriteBinaryLayout(const LayoutObject& root);

// Appends one value (tag and payload) to `out`.
void WriteLayoutValue(std::vector<uint8_t>& out, const TValue& value);

// Text form in, binary form out.
std::vector<uint8_t> CompileTextLayout(std::string_view text);
