#pragma once
// UTF-16 text (as the binary form stream stores wide strings) to the UTF-8 the program uses.
#include <cstdint>
#include <string>
#include <vector>

// A surrogate pair becomes one code point; a surrogate without its partner (a high one not
// followed by a low one, or a low one on its own) becomes U+FFFD, so the result is always valid
// UTF-8.
std::string Utf16ToUtf8(const std::vector<uint16_t>& units);
