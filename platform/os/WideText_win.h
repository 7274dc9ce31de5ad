#pragma once
// Text between the program, which holds it as UTF-8, and Windows' wide calls, which take UTF-16:
// the command line, adapter names, paths, event log strings. Windows only; pulls in no Windows
// header. A UTF-16 unit without its partner and a malformed UTF-8 sequence become U+FFFD.
#include <string>

namespace os {

std::string Utf8FromWide(const wchar_t* text); // "" for nullptr
std::wstring WideFromUtf8(const std::string& text);

} // namespace os
