// Windows: standard output and error are the process's STD_OUTPUT_HANDLE and STD_ERROR_HANDLE
// (a console, a pipe or a file). Pipes and files get the UTF-8 bytes with WriteFile. A console
// gets UTF-16 with WriteConsoleW, so that a name beyond ASCII reads as written whatever the
// console's code page (WriteFile would show its UTF-8 bytes in that code page); the console
// shows "\n" as a new line.
#include "output/OutputChannel.h"

#include "os/WideText_win.h"
#include "udp/winsock/WinsockError.h"

#include <windows.h>

#include <string>

namespace cli {
namespace {

// A pipe in PIPE_NOWAIT mode takes what fits and returns at once, possibly nothing; Windows has
// no way to wait until such a pipe has room, so the write is tried again after this long.
constexpr DWORD kFullPipeRetryMs = 20;

// UTF-16 units per WriteConsoleW: older consoles refuse a write of 64 KiB or more.
constexpr size_t kConsoleChunk = 8192;

// How many bytes at the end of `data` are the start of a UTF-8 sequence that the next write
// completes (a writer may cut its text anywhere); 0 when the text ends whole.
size_t UnfinishedTail(const char* data, size_t size)
{
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto b = static_cast<unsigned char>(data[size - back]);
        if ((b & 0xC0) == 0x80)
            continue; // a continuation byte: its lead is further back
        const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

class HandleChannel final : public IOutputChannel {
public:
    // `closeAtEnd`: whether Close closes the handle (standard error stays open).
    HandleChannel(HANDLE handle, bool closeAtEnd) : m_handle(handle), m_closeAtEnd(closeAtEnd)
    {
        DWORD mode = 0;
        m_console = handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
                    GetConsoleMode(handle, &mode);
    }

    std::optional<std::string> Write(const char* data, size_t size) override
    {
        if (m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE)
            return udp::winsock::SystemMessage(ERROR_INVALID_HANDLE);
        if (m_console)
            return WriteToConsole(data, size);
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
    std::optional<std::string> WriteToConsole(const char* data, size_t size)
    {
        m_unfinished.append(data, size);
        const size_t whole = m_unfinished.size() - UnfinishedTail(m_unfinished.data(), m_unfinished.size());
        const std::wstring wide = os::WideFromUtf8(m_unfinished.substr(0, whole));
        m_unfinished.erase(0, whole);
        for (size_t at = 0; at < wide.size();) {
            size_t chunk = wide.size() - at < kConsoleChunk ? wide.size() - at : kConsoleChunk;
            if (at + chunk < wide.size() && IS_HIGH_SURROGATE(wide[at + chunk - 1]))
                --chunk; // a pair stays in one write
            DWORD written = 0;
            if (!WriteConsoleW(m_handle, wide.data() + at, static_cast<DWORD>(chunk), &written, nullptr))
                return udp::winsock::SystemMessage(GetLastError());
            if (written == 0)
                return udp::winsock::SystemMessage(ERROR_WRITE_FAULT); // a console that takes nothing
            at += written;
        }
        return std::nullopt;
    }

    HANDLE m_handle;
    bool m_closeAtEnd;
    bool m_console = false;
    std::string m_unfinished; // a console's: the start of a sequence that the next write ends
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
