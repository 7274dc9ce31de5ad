/*
 * Derives the program's title from the /proc/self/exe link, or "application" when that fails.
 */
#include "forms/Application.h"

#include <climits>
#include <unistd.h>

std::string ExecutableTitle()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "application";
    // readlink adds no terminator, so the length bounds the string.
    std::string name(path, static_cast<size_t>(n));
    name = name.substr(name.find_last_of('/') + 1);
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}
