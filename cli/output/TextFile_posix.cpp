// POSIX: mkostemp(3) makes the temporary (O_CREAT|O_EXCL under a random name: an existing name,
// a symbolic link included, is never opened but skipped), fchmod(2) gives it 0644, write(2) fills
// it, close(2) is checked and rename(2) puts it over the file. No fsync: a reader needs a whole
// file, not one that survives a power cut, and the next check rewrites it anyway.
#include "output/TextFile.h"

#include "output/ExitRemoval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {
namespace {

std::string Failure(const std::string& what, const std::string& path, int error)
{
    return "cannot " + what + " " + path + ": " + std::strerror(error);
}

// Writes all of `content`; 0, or the errno of the write that failed.
int WriteAll(int fd, const std::string& content)
{
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        data += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

std::optional<std::string> TextFile::Replace(const std::string& content)
{
    std::string temporary = m_path + ".tmp.XXXXXX";
    int fd = -1;
    {
        const auto hold = ExitRemoval::Hold();
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return Failure("create a temporary file beside", m_path, errno);
        ExitRemoval::Add(temporary);
    }
    int error = ::fchmod(fd, 0644) == 0 ? WriteAll(fd, content) : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno; // a network file system may report a failed write only here
    std::optional<std::string> why;
    const auto hold = ExitRemoval::Hold();
    if (error != 0)
        why = Failure("write", m_path, error);
    else if (std::rename(temporary.c_str(), m_path.c_str()) != 0)
        why = Failure("replace", m_path, errno);
    else
        ExitRemoval::Add(m_path);
    if (why)
        ::unlink(temporary.c_str());
    ExitRemoval::Drop(temporary);
    return why;
}

std::optional<std::string> TextFile::Remove()
{
    const auto hold = ExitRemoval::Hold();
    ExitRemoval::Drop(m_path);
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
        return Failure("remove", m_path, errno);
    return std::nullopt;
}

void RemovePathNow(const std::string& path)
{
    ::unlink(path.c_str());
}

} // namespace cli
