// The same as StringInstances_win.cpp for the runtime's other std::string, the reference-counted
// one of the old ABI, which its exceptions (std::logic_error and the others) hold their message
// in: this file is compiled with _GLIBCXX_USE_CXX11_ABI=0, so std::string here is that one.
#include <string>

template class std::basic_string<char>;
