// kernel32 stand-ins over POSIX.
#include "Kernel32.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace os {

bool GetComputerNameA(char* buffer, uint32_t* size)
{
    if (!buffer || !size)
        return false;
    // The array is zeroed and gethostname is given one byte less than its size, so the name stays
    // terminated even where the system cuts a long one off without a terminator.
    char name[256 + 1] = {}; // HOST_NAME_MAX is 64 on Linux; leave room for other systems
    if (gethostname(name, sizeof name - 1) != 0)
        return false;
    const size_t length = std::strlen(name);
    // The terminator counts towards the capacity: a 6-character name with *size 6 fails and sets
    // *size to 7, while with 7 it succeeds and sets 6.
    if (length + 1 > *size) {
        *size = static_cast<uint32_t>(length + 1);
        return false;
    }
    std::memcpy(buffer, name, length + 1);
    *size = static_cast<uint32_t>(length);
    return true;
}

void Sleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int lstrlenA(const char* text)
{
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

} // namespace os
