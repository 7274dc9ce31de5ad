// An exception that nothing catches, in a program linked as the Windows programs are: the test
// that runs it expects the exception's message on stderr, from the handler of
// platform/os/TerminateHandler_win.cpp rather than the runtime's.
#include <stdexcept>

int main()
{
    throw std::runtime_error("a fault nothing caught");
}
