// Windows: CreateFile with CREATE_NEW makes the temporary under a random name (a name that exists,
// a link included, fails instead of being opened, and the next random name is tried), WriteFile
// fills it, CloseHandle is checked, and MoveFileEx with MOVEFILE_REPLACE_EXISTING puts it over the
// file in one step on the same volume. The file takes the folder's inherited permissions, as
// windows_exporter's textfile folder expects. The path is UTF-8, as the command line gives it
// (wmain_win.cpp), and reaches the system through the wide calls.
#define _CRT_RAND_S // rand_s: the system's random numbers (RtlGenRandom)
#include "output/TextFile.h"

#include "output/ExitRemoval.h"

#include "os/WideText_win.h"
#include "udp/winsock/WinsockError.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace cli {
namespace {

// A name planted at every guess is not something to wait out: this many tries, then a reason.
constexpr int kNameTries = 16;

std::string Failure(const std::string& what, const std::string& path, DWORD error)
{
    return "cannot " + what + " " + path + ": " + udp::winsock::SystemMessage(error);
}

// "PATH.tmp." and 16 random hex digits.
std::string TemporaryName(const std::string& path)
{
    unsigned int high = 0, low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0) {
        high = GetCurrentProcessId(); // CREATE_NEW still keeps a guessed name from being opened
        low = GetTickCount();
    }
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".tmp.%08x%08x", high, low);
    return path + suffix;
}

} // namespace

std::optional<std::string> TextFile::Replace(const std::string& content)
{
    std::string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    {
        const auto hold = ExitRemoval::Hold();
        for (int i = 0; i < kNameTries && file == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS; ++i) {
            temporary = TemporaryName(m_path);
            file = CreateFileW(os::WideFromUtf8(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
            error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
            if (error == ERROR_ALREADY_EXISTS)
                error = ERROR_FILE_EXISTS;
        }
        if (file == INVALID_HANDLE_VALUE)
            return Failure("create a temporary file beside", m_path, error);
        ExitRemoval::Add(temporary);
    }
    DWORD written = 0;
    if (!WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr))
        error = GetLastError();
    else if (written != content.size())
        error = ERROR_DISK_FULL;
    if (!CloseHandle(file) && error == ERROR_SUCCESS)
        error = GetLastError();
    std::optional<std::string> why;
    const auto hold = ExitRemoval::Hold();
    if (error != ERROR_SUCCESS)
        why = Failure("write", m_path, error);
    else if (!MoveFileExW(os::WideFromUtf8(temporary).c_str(), os::WideFromUtf8(m_path).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        why = Failure("replace", m_path, GetLastError());
    else
        ExitRemoval::Add(m_path);
    if (why)
        DeleteFileW(os::WideFromUtf8(temporary).c_str());
    ExitRemoval::Drop(temporary);
    return why;
}

std::optional<std::string> TextFile::Remove()
{
    const auto hold = ExitRemoval::Hold();
    ExitRemoval::Drop(m_path);
    if (DeleteFileW(os::WideFromUtf8(m_path).c_str()))
        return std::nullopt;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    return Failure("remove", m_path, error);
}

void RemovePathNow(const std::string& path)
{
    DeleteFileW(os::WideFromUtf8(path).c_str());
}

} // namespace cli
