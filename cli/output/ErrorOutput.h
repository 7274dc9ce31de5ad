#pragma once
// Where the program's reasons go: standard error, written at once and in whole lines. Best
// effort: a failing standard error has nowhere left to be reported. No iostreams: they would
// bring the locale machinery into every start of a program that scripts run once per check.
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

class ErrorOutput {
public:
    virtual ~ErrorOutput() = default;
    virtual void Write(std::string_view text) = 0;

    ErrorOutput& operator<<(std::string_view text)
    {
        Write(text);
        return *this;
    }
    ErrorOutput& operator<<(uint64_t number)
    {
        Write(std::to_string(number));
        return *this;
    }
};

// The process's standard error.
ErrorOutput& StandardError();

} // namespace cli
