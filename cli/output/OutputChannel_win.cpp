// Windows: standard output and error are the process's STD_OUTPUT_HANDLE and STD_ERROR_HANDLE
// (a console, a pipe or a file), written with WriteFile. The console shows "\n" as a new line;
// pipes and files get the bytes.
#include "output/OutputChannel.h"

#include "udp/winsock/WinsockError.h"

#include <windows.h>

namespace cli {
namespace {

// A pipe in PIPE_NOWAIT mode takes what fits and returns at once, possibly nothing; Windows has
// no way to wait until such a pipe has room, so the write is tried again after this long.
constexpr DWORD kFullPipeRetryMs = 20;

class HandleChannel final : public IOutputChannel {
public:
    // `closeAtEnd`: whether Close closes the handle (standard error stays open).
    HandleChannel(HANDLE handle, bool closeAtEnd) : m_handle(handle), m_closeAtEnd(closeAtEnd) {}

    std::optional<std::string> Write(const char* data, size_t size) override
    {
        if (m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE)
            return udp::winsock::SystemMessage(ERROR_INVALID_HANDLE);
        while (size > 0) {
            DWORD written = 0;
            const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
            if (!WriteFile(m_handle, data, chunk, &written, nullptr))
                return udp::winsock::SystemMessage(GetLastError());
            if (written == 0)
                Sleep(kFullPipeRetryMs);
            data += written;
            size -= written;
        }
        return std::nullopt;
    }

    std::optional<std::string> Close() override
    {
        if (!m_closeAtEnd || m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE)
            return std::nullopt; // nothing was written, so nothing was lost
        // Not FlushFileBuffers: on a pipe it waits for the reader. A file's data is with the system,
        // and a console's handle is left to the console.
        if (GetFileType(m_handle) != FILE_TYPE_CHAR && !CloseHandle(m_handle))
            return udp::winsock::SystemMessage(GetLastError());
        return std::nullopt;
    }

private:
    HANDLE m_handle;
    bool m_closeAtEnd;
};

} // namespace

std::shared_ptr<IOutputChannel> OpenStandardOutput()
{
    return std::make_shared<HandleChannel>(GetStdHandle(STD_OUTPUT_HANDLE), true);
}

std::shared_ptr<IOutputChannel> OpenStandardError()
{
    return std::make_shared<HandleChannel>(GetStdHandle(STD_ERROR_HANDLE), false);
}

} // namespace cli
