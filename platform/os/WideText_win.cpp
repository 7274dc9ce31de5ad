/*
 * Converts strings between UTF-16 and UTF-8 by calling the system converter twice, first for the
 * size and then for the text.
 */
#include "os/WideText_win.h"

#include <windows.h>

namespace os {

std::string Utf8FromWide(const wchar_t* text)
{
    if (!text || !*text)
        return {};
    // Length -1 makes the size include the terminator, which the final resize drops: three ASCII
    // letters give 4, then 3. A failed call gives 0.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(size - 1));
    return utf8;
}

std::wstring WideFromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    // The explicit length leaves the terminator out of the count, so nothing needs trimming here.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<size_t>(size) : 0, L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

} // namespace os
