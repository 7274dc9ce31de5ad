// POSIX: write(2) into the temporary file, close it (checked), rename(2) over the file.
#include "output/TextFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {
namespace {

std::string Failure(const std::string& what, const std::string& path)
{
    return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

} // namespace

std::optional<std::string> TextFile::Replace(const std::string& content)
{
    const int fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Failure("create", m_temporary);
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::string why = Failure("write", m_temporary);
            ::close(fd);
            ::unlink(m_temporary.c_str());
            return why;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        std::string why = Failure("write", m_temporary);
        ::unlink(m_temporary.c_str());
        return why;
    }
    if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        std::string why = Failure("replace", m_path);
        ::unlink(m_temporary.c_str());
        return why;
    }
    return std::nullopt;
}

std::optional<std::string> TextFile::Remove()
{
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
        return Failure("remove", m_path);
    return std::nullopt;
}

} // namespace cli
