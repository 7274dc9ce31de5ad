/*
 * Derives the program's title from its module path, or "application" on failure.
 */
#include "forms/Application.h"

#include <windows.h>

std::string ExecutableTitle()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut short.
    if (n == 0 || n >= MAX_PATH)
        return "application";
    std::string name(path, n);
    name = name.substr(name.find_last_of("\\/") + 1);
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}
