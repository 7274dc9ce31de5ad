#pragma once
// Where the program's reasons go: standard error, in whole lines. Best effort: a failing
// standard error has nowhere left to be reported. No iostreams: they would bring the locale
// machinery into every start of a program that scripts run once per check.
#include "output/OutputChannel.h"

#include <cstdint>
#include <memory>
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

// Reasons written through a channel at once, on the calling thread; a failed write is let go.
class ChannelErrorOutput final : public ErrorOutput {
public:
    explicit ChannelErrorOutput(std::shared_ptr<IOutputChannel> channel) : m_channel(std::move(channel)) {}
    void Write(std::string_view text) override;

private:
    std::shared_ptr<IOutputChannel> m_channel;
};

// The process's standard error (OpenStandardError), written at once. It lives until the process
// ends, for a thread that is still writing when the process exits.
ErrorOutput& StandardError();

} // namespace cli
