// Windows: WriteFile into the temporary file, then MoveFileEx with MOVEFILE_REPLACE_EXISTING,
// which replaces the file in one step on the same volume.
#include "output/TextFile.h"

#include "udp/winsock/WinsockError.h"

#include <windows.h>

namespace cli {
namespace {

std::string Failure(const std::string& what, const std::string& path)
{
    return "cannot " + what + " " + path + ": " + udp::winsock::SystemMessage(GetLastError());
}

} // namespace

std::optional<std::string> TextFile::Replace(const std::string& content)
{
    HANDLE file = CreateFileA(m_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Failure("create", m_temporary);
    DWORD written = 0;
    const bool wrote = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                       written == content.size();
    std::optional<std::string> why;
    if (!wrote)
        why = Failure("write", m_temporary);
    if (!CloseHandle(file) && !why)
        why = Failure("write", m_temporary);
    if (!why && !MoveFileExA(m_temporary.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        why = Failure("replace", m_path);
    if (why)
        DeleteFileA(m_temporary.c_str());
    return why;
}

std::optional<std::string> TextFile::Remove()
{
    if (!DeleteFileA(m_path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return Failure("remove", m_path);
    return std::nullopt;
}

} // namespace cli
