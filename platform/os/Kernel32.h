#pragma once
// The few kernel32 calls the program makes, with their Windows contracts, under a namespace so
// that this header never needs <windows.h>. On Windows they forward to the real calls.
#include <cstdint>

namespace os {

// Writes the computer name, NUL-terminated, into `buffer`, whose capacity in bytes is *size.
// On success returns true and sets *size to the name's length without the terminator.
// When the name and its terminator do not fit, returns false, writes nothing and sets *size to
// the capacity needed (length + 1).
bool GetComputerNameA(char* buffer, uint32_t* size);

// Blocks the calling thread for `milliseconds`.
void Sleep(uint32_t milliseconds);

// The number of bytes before the first zero byte; 0 for a null pointer.
int lstrlenA(const char* text);

} // namespace os
