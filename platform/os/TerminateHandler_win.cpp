// What the Windows programs do when an exception leaves them (a fault: every error they expect
// is caught). The C++ runtime's default handler names the exception's type, and for that it
// links in a demangler of 46 KiB, a thirteenth of the statically linked console program; this
// one, under the same name, gives the exception's message without its type. Defined here, the
// runtime's own is never taken from its archive, nor the demangler with it: so this must be an
// object of the executable itself, not of a library, to be there before that archive is searched.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

// Declared by <exception>.
void __verbose_terminate_handler()
{
    const char* what = "an unknown exception";
    if (const std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    } else {
        what = "std::terminate";
    }
    std::fprintf(stderr, "terminated: %s\n", what);
    std::abort();
}

} // namespace __gnu_cxx
