/*
 * Puts a LocalChannelServer on a Unix socket in a scratch folder and questions it, through
 * AskLocalChannel for proper clients and through bare sockets for awkward ones. RawConnect leaves
 * a connection open in whatever state a test wants, and ClosedWithin then waits for the server to
 * end it. Where a TestHandler is used it is declared before the server, so it outlives it, and its
 * recorded calls show which requests got through. The test of a denied user uses a plain listening
 * socket instead of a server, because it asks from a forked child.
 */
#include "channel/LocalChannel.h"

#include "ChannelTestHandler.h"

#include "ScratchFolder.h"
#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

using namespace cli;
using namespace std::chrono_literals;

namespace {

// A client of our own, to hold a connection open, send part of a line, or never read.
int RawConnect(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    // The address starts zeroed and at most size minus one bytes are copied, so the path stays
    // terminated; a longer one would be cut.
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    // EXPECT and not ASSERT: a function that returns a value cannot use ASSERT. A failed connect
    // is reported and the descriptor still goes back to the caller.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    return fd;
}

// Whether the server closed `fd` (read to its end) within `limit`.
bool ClosedWithin(int fd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Polling in steps of 100 ms lets the loop look at the deadline again even when nothing
        // arrives.
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero is an orderly end and a negative result, such as a reset, counts as closed too.
            // Bytes that arrive first are dropped and the loop goes on to the end behind them.
            if (n <= 0)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(LocalChannel, AnswersOneLineAndClosesAndRemovesWhatItMade)
{
    ScratchFolder folder;
    // The server has to make the folder "run" itself, which is why both the folder's mode and its
    // removal are checked.
    const std::string where = folder / "run/watch.sock";
    TestHandler handler;
    {
        LocalChannelServer server(where, handler);
        struct stat st;
        ASSERT_EQ(::stat(where.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0660u);
        ASSERT_EQ(::stat((folder / "run").c_str(), &st), 0);
        // Run by root, the folder opens to the group as well, since a member must pass through it
        // to reach the 0660 socket; otherwise it is the owner's alone.
        EXPECT_EQ(st.st_mode & 0777, ::geteuid() == 0 ? 0750u : 0700u);
        // An ordinary request, an empty line and one with a control byte: each must come back
        // unchanged before " answered".
        for (const char* request : {"plugcheck/1 last", "", "x\x01y"}) {
            const ChannelAnswer a = AskLocalChannel(where, request, 5s);
            EXPECT_EQ(a.failure, ChannelFailure::None) << a.why;
            EXPECT_EQ(a.answer, std::string(request) + " answered");
        }
    }
    EXPECT_EQ(handler.Calls(), (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(std::filesystem::exists(folder / "run")); // the socket, then its folder
}

TEST(LocalChannel, AnAnswerNotReadyIsAskedAgainAfterAWake)
{
    ScratchFolder folder;
    TestHandler handler;
    LocalChannelServer server(folder / "watch.sock", handler);
    ExpectALateAnswerAfterAWake(server, handler, folder / "watch.sock");
}

TEST(LocalChannel, NoWatchWhenNothingListensAndAStaleSocketIsReplaced)
{
    ScratchFolder folder;
    const std::string where = folder / "watch.sock";
    EXPECT_EQ(AskLocalChannel(where, "plugcheck/1 last", 1s).failure, ChannelFailure::NoWatch);
    EXPECT_EQ(AskLocalChannel(folder / "none/watch.sock", "plugcheck/1 last", 1s).failure, ChannelFailure::NoWatch);
    // A crashed watch's socket: there, and nothing behind it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, where.c_str(), sizeof a.sun_path - 1);
    // bind makes the socket file and close does not remove it. A connect to it is then refused, as
    // it is after a crash.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(stale);
    const ChannelAnswer refused = AskLocalChannel(where, "plugcheck/1 last", 1s);
    EXPECT_EQ(refused.failure, ChannelFailure::NoWatch);
    EXPECT_NE(refused.why.find(where), std::string::npos) << refused.why;
    TestHandler handler;
    // The stale file has to go before the server can bind, since bind fails on a path that exists.
    LocalChannelServer server(where, handler);
    EXPECT_EQ(AskLocalChannel(where, "q", 5s).answer, "q answered");
}

TEST(LocalChannel, RefusesToReplaceWhatIsNoSocketAndAPathTooLong)
{
    ScratchFolder folder;
    TestHandler handler;
    PutFile(folder / "watch.sock", "data");
    EXPECT_THROW(LocalChannelServer(folder / "watch.sock", handler), Exception);
    // The refusal must come before anything is removed: the file still holds its text.
    EXPECT_EQ(FileText(folder / "watch.sock"), "data");
    // 120 letters and ".sock" make 125 bytes even without the folder, more than the 108 that
    // sun_path holds on Linux.
    const std::string longPath = folder / (std::string(120, 'p') + ".sock");
    EXPECT_THROW(LocalChannelServer(longPath, handler), Exception);
    EXPECT_EQ(AskLocalChannel(longPath, "q", 1s).failure, ChannelFailure::Failed);
}

namespace {

// AskLocalChannel as the user nobody, in a child: "<failure> <why>".
std::string AskAsNobody(const std::string& where)
{
    int result[2];
    if (::pipe(result) != 0)
        return "no pipe";
    // The child has just the thread that forked. A lock held by another thread at that moment
    // would stay locked in it for good.
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the groups could no longer be changed.
        // On failure the child writes nothing, so the parent returns an empty text.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const ChannelAnswer answer = AskLocalChannel(where, "plugcheck/1 last", 1s);
        const std::string text = std::to_string(static_cast<int>(answer.failure)) + " " + answer.why;
        // _exit follows so that the child neither runs the test program's exit handlers nor
        // flushes its copy of the output buffers.
        [[maybe_unused]] ssize_t n = ::write(result[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(result[1]);
    // The parent has closed its own write end, without which the read below would never come to
    // the end of the pipe.
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(result[0]);
    return text;
}

} // namespace

TEST(LocalChannel, DeniedToAUserOutsideItsGroupNamesTheGroupToJoin)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to ask as another user";
    ScratchFolder folder;
    // A socket as the watch makes it, 0660; no server thread runs, so the child may ask.
    const std::string where = folder / "watch.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, where.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Set outright, because the mode that bind gives the file depends on the umask.
    ASSERT_EQ(::chmod(where.c_str(), 0660), 0);
    // The space after the number keeps a failure 1 from matching a 12.
    const std::string denied = std::to_string(static_cast<int>(ChannelFailure::Denied)) + " ";
    std::string text = AskAsNobody(where);
    EXPECT_EQ(text.substr(0, denied.size()), denied) << text;
    EXPECT_NE(text.find("ask as root, or run the watch from its unit"), std::string::npos) << text;
    const group* daemon = ::getgrnam("daemon");
    ASSERT_NE(daemon, nullptr);
    // The child has dropped its groups, so it stays outside this one too; what changes is the
    // advice, which now names a group to join.
    ASSERT_EQ(::chown(where.c_str(), 0, daemon->gr_gid), 0);
    text = AskAsNobody(where);
    EXPECT_EQ(text.substr(0, denied.size()), denied) << text;
    EXPECT_NE(text.find("join its group (adduser nobody daemon, "), std::string::npos) << text;
    ::close(listener);
}

TEST(LocalChannel, SilentClientsAreClosedInTimeAndTheNextOneIsAnswered)
{
    ScratchFolder folder;
    const std::string where = folder / "watch.sock";
    TestHandler handler;
    LocalChannelServer server(where, handler);
    std::vector<int> silent;
    // Takes every place, so the next client depends on the server giving up on a silent one.
    for (int i = 0; i < kChannelClientsMax; ++i)
        silent.push_back(RawConnect(where));
    // One more waits for a place, then is answered.
    const ChannelAnswer a = AskLocalChannel(where, "next", kChannelClientTime * 3);
    EXPECT_EQ(a.failure, ChannelFailure::None) << a.why;
    EXPECT_EQ(a.answer, "next answered");
    for (int fd : silent) {
        EXPECT_TRUE(ClosedWithin(fd, kChannelClientTime * 2));
        ::close(fd);
    }
}

TEST(LocalChannel, AClientThatNeverReadsStallsNoOther)
{
    ScratchFolder folder;
    const std::string where = folder / "watch.sock";
    TestHandler handler;
    LocalChannelServer server(where, handler);
    const int stuck = RawConnect(where);
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    ASSERT_EQ(::send(stuck, "large\n", 6, MSG_NOSIGNAL), 6);
    while (handler.Calls().empty())
        std::this_thread::sleep_for(10ms);
    // Answered while the first client's megabyte still waits in the server's hands.
    const ChannelAnswer a = AskLocalChannel(where, "next", kChannelClientTime / 2);
    // Half the client time is too short for the stuck client to have been timed out first, so the
    // two were served side by side.
    EXPECT_EQ(a.failure, ChannelFailure::None) << a.why;
    EXPECT_EQ(a.answer, "next answered");
    ::close(stuck);
    // The largest answer a client takes, read whole.
    EXPECT_EQ(AskLocalChannel(where, "large", 5s).answer.size(), kChannelAnswerMax);
}

TEST(LocalChannel, BadLinesAndAnswersTooLongFailWithoutStoppingTheChannel)
{
    ScratchFolder folder;
    const std::string where = folder / "watch.sock";
    TestHandler handler;
    LocalChannelServer server(where, handler);
    // No line end within the bound: closed unanswered.
    const int fd = RawConnect(where);
    const std::string noLine(kChannelRequestMax, 'a');
    ASSERT_EQ(::send(fd, noLine.data(), noLine.size(), MSG_NOSIGNAL), static_cast<ssize_t>(noLine.size()));
    EXPECT_TRUE(ClosedWithin(fd, kChannelClientTime * 2));
    ::close(fd);
    // A line just within the bound is a request; what follows it is ignored.
    const std::string longest(kChannelRequestMax - 1, 'b');
    // One letter below the bound leaves room for the line end, which makes the line exactly
    // kChannelRequestMax bytes.
    EXPECT_EQ(AskLocalChannel(where, longest, 5s).answer, longest + " answered");
    const ChannelAnswer big = AskLocalChannel(where, "big", 5s);
    EXPECT_EQ(big.failure, ChannelFailure::Failed);
    EXPECT_FALSE(big.why.empty());
    EXPECT_EQ(AskLocalChannel(where, "after", 5s).answer, "after answered");
    // The longest line, "big" and "after"; the line without an end did not reach the handler.
    EXPECT_EQ(handler.Calls().size(), 3u);
}
