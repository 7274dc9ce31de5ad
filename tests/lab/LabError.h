#pragma once
// A lab that cannot be built, a command of the lab that failed, or the guard refusing to send.
#include <stdexcept>

namespace lab {

class LabError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace lab
