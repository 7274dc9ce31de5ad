// An exception that nothing catches, its message made of strings of both kinds, in a program
// linked as the Windows programs are (platform/os/*_win.cpp's runtime objects): the test that runs
// it expects the message on stderr, from the program's own terminate handler.
#include <stdexcept>
#include <string>

int main(int argc, char**)
{
    std::string message = "a fault";
    message += std::string(static_cast<size_t>(argc), ' ') + "nothing caught"; // argc is 1
    throw std::runtime_error(message); // its message kept in the old ABI's string
}
