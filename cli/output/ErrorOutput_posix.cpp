// POSIX: standard error is descriptor 2, written with write(2).
#include "output/ErrorOutput.h"

#include <unistd.h>

#include <cerrno>

namespace cli {
namespace {

class DescriptorErrorOutput final : public ErrorOutput {
public:
    void Write(std::string_view text) override
    {
        while (!text.empty()) {
            const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
            // A signal came before any byte was taken: the same text is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            // Any other error drops the rest of the text; so does 0, which would otherwise repeat
            // without progress.
            if (n <= 0)
                return;
            text.remove_prefix(static_cast<size_t>(n));
        }
    }
};

} // namespace

ErrorOutput& StandardError()
{
    static DescriptorErrorOutput output;
    return output;
}

} // namespace cli
