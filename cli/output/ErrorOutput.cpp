/*
 * Hands error text on to an output channel, skipping empty text and dropping the failure reason
 * the channel returns.
 */
#include "output/ErrorOutput.h"

namespace cli {

void ChannelErrorOutput::Write(std::string_view text)
{
    if (!text.empty())
        m_channel->Write(text.data(), text.size());
}

ErrorOutput& StandardError()
{
    static ErrorOutput* output = new ChannelErrorOutput(OpenStandardError()); // never destroyed
    return *output;
}

} // namespace cli
