// std::string's members, made here for the Windows programs rather than taken from the C++
// runtime's archive. The archive holds them in one object together with the unwind tables of
// every member, and the linker keeps an object's unwind tables whole: 12 KiB of tables for the
// members that nothing calls. Made here, each member is a section of its own, which the linker
// leaves out when unused, and the archive's object is never taken. The same headers and the same
// compiler made the archive's, so the code is the same. Linked as an object of the executable
// itself (see TerminateHandler_win.cpp).
#include <string>

template class std::basic_string<char>;
