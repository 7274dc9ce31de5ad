// The real kernel32 calls behind the portable declarations.
#include "Kernel32.h"

#include <windows.h>

namespace os {

bool GetComputerNameA(char* buffer, uint32_t* size)
{
    DWORD n = *size;
    const BOOL ok = ::GetComputerNameA(buffer, &n);
    *size = static_cast<uint32_t>(n);
    return ok != FALSE;
}

void Sleep(uint32_t milliseconds)
{
    ::Sleep(milliseconds);
}

int lstrlenA(const char* text)
{
    return ::lstrlenA(text);
}

} // namespace os
