// Windows: standard error is the process's STD_ERROR_HANDLE, written with WriteFile.
#include "output/ErrorOutput.h"

#include <windows.h>

namespace cli {
namespace {

class HandleErrorOutput final : public ErrorOutput {
public:
    void Write(std::string_view text) override
    {
        const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
        // Without a standard error to write to, the text is dropped.
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
            return;
        while (!text.empty()) {
            DWORD written = 0;
            // Success with 0 bytes, as from a full pipe in PIPE_NOWAIT mode, also ends the call:
            // trying again at once could spin for as long as nobody reads.
            if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
                return;
            text.remove_prefix(written);
        }
    }
};

} // namespace

ErrorOutput& StandardError()
{
    static HandleErrorOutput output;
    return output;
}

} // namespace cli
