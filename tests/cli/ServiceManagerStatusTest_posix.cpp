// Why a watch could not start, told to systemd as its notify protocol has it: one datagram
// "STATUS=..." to $NOTIFY_SOCKET, a path or an abstract name ('@'); nothing without one.
#include "service/WatchService.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A datagram socket that stands for systemd's, bound to `name` (a path, or '@' and an abstract name).
class FakeManager {
public:
    explicit FakeManager(const std::string& name) : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, name.data(), name.size());
        if (name[0] == '@')
            a.sun_path[0] = '\0';
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&a),
                         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0;
        ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    ~FakeManager()
    {
        ::unsetenv("NOTIFY_SOCKET");
        ::close(m_fd);
    }
    bool Bound() const { return m_bound; }
    // What came, or "" when nothing is waiting.
    std::string Take()
    {
        char buffer[512];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }

private:
    int m_fd;
    bool m_bound = false;
};

TEST(ServiceManagerStatus, TellsAPathSocketAndAnAbstractOne)
{
    const std::string path = ::testing::TempDir() + "plugcheck-notify-" + std::to_string(::getpid());
    ::unlink(path.c_str());
    {
        FakeManager manager(path);
        ASSERT_TRUE(manager.Bound()) << path;
        cli::TellServiceManagerWhy("plugcheck-cli: port 4000 is taken");
        EXPECT_EQ(manager.Take(), "STATUS=plugcheck-cli: port 4000 is taken");
    }
    ::unlink(path.c_str());
    FakeManager abstract("@plugcheck-notify-test-" + std::to_string(::getpid()));
    ASSERT_TRUE(abstract.Bound());
    cli::TellServiceManagerWhy("why");
    EXPECT_EQ(abstract.Take(), "STATUS=why");
}

TEST(ServiceManagerStatus, SaysNothingWithoutASocketOrToOneItCannotName)
{
    ::unsetenv("NOTIFY_SOCKET");
    cli::TellServiceManagerWhy("nobody hears this"); // and does not fail
    FakeManager manager("@plugcheck-notify-other-" + std::to_string(::getpid()));
    ::setenv("NOTIFY_SOCKET", "relative/path", 1);
    cli::TellServiceManagerWhy("not to a relative path");
    EXPECT_EQ(manager.Take(), "");
}

} // namespace
