/*
 * Runs the local channel over Windows named pipes, with AskLocalChannel as the proper client and
 * raw handles as the awkward ones. PipeName gives each test a name, which a server or a foreign
 * pipe then holds for a block or for the rest of the test. RawConnect and RawSend bring a
 * connection to a chosen state, and ClosedWithin drains it until the server ends it, handing over
 * the bytes if asked, so that a close without an answer can be told apart. The handler's recorded
 * calls are counted at the end or waited on before the next step. Further cases cover who may hold
 * the name, who may open the pipe, and what a stopping server does to its clients.
 */
#include "channel/LocalChannel.h"

#include "ChannelTestHandler.h"

#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <mutex>
#include <thread>
#include <vector>

using namespace cli;
using namespace std::chrono_literals;

namespace {

// A pipe name of this test alone: the tests of one build share a wine server, and so its pipes.
std::string PipeName()
{
    // The process id keeps test programs apart and the counter keeps the tests of one process
    // apart: in process 1234 the first name ends in "1234-1", the next in "1234-2".
    static int count = 0;
    return "\\\\.\\pipe\\plugcheck-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
}

// Widens byte by byte, which is right for ASCII alone; a UTF-8 letter would turn into several
// wrong characters.
std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// The SID of the user who runs the test, in its S-1-... text form, as an access list in SDDL
// spells it.
std::string OwnUser()
{
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // TOKEN_USER holds a pointer to a SID that is written behind it in the same buffer. The bytes
    // give it room, and the TOKEN_USER member gives the buffer its alignment.
    union {
        TOKEN_USER user;
        char bytes[256];
    } buffer;
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size));
    CloseHandle(token);
    LPSTR text = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidA(buffer.user.User.Sid, &text));
    // Copied before the system's own string is freed; a failed conversion gives an empty text.
    const std::string sid = text ? text : "";
    LocalFree(text);
    return sid;
}

// A client of our own, to hold a connection open, send part of a line, or never read.
HANDLE RawConnect(const std::string& where)
{
    // Opens a free instance at once or fails: unlike AskLocalChannel in the full-house test, it
    // does not wait for a place. Without the overlapped flag, reads and writes on the handle
    // block.
    const HANDLE h = CreateFileW(Wide(where).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    return h;
}

void RawSend(HANDLE h, const std::string& bytes)
{
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) << GetLastError();
    EXPECT_EQ(n, bytes.size());
}

// Whether the server closed `h` (read to its end) within `limit`; what it sent is in `got`.
bool ClosedWithin(HANDLE h, std::chrono::milliseconds limit, std::string* got = nullptr)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        DWORD available = 0;
        // Peeking does not block, whereas ReadFile on an empty pipe would wait past the deadline.
        // It fails once the other end is gone; an error of another kind is not taken for a close.
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_PIPE_NOT_CONNECTED;
        if (available == 0) {
            Sleep(20);
            continue;
        }
        // Asks for no more than is already there, so the read returns at once. The loop then looks
        // again, since a close may follow the data.
        std::string buffer(available, '\0');
        DWORD n = 0;
        if (!ReadFile(h, buffer.data(), available, &n, nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_PIPE_NOT_CONNECTED;
        if (got)
            got->append(buffer, 0, n);
    }
    return false;
}

} // namespace

TEST(LocalChannelPipe, AnswersOneLineAndClosesAndLeavesNoPipe)
{
    const std::string where = PipeName();
    TestHandler handler;
    {
        LocalChannelServer server(where, handler);
        for (const char* request : {"plugcheck/1 last", "", "x\x01y"}) {
            const ChannelAnswer a = AskLocalChannel(where, request, 5s);
            EXPECT_EQ(a.failure, ChannelFailure::None) << a.why;
            EXPECT_EQ(a.answer, std::string(request) + " answered");
        }
    }
    EXPECT_EQ(handler.Calls(), (std::vector<bool>{true, true, true}));
    // The server's block has ended, and with its last handle the name is gone, so a client finds
    // no watch.
    const ChannelAnswer gone = AskLocalChannel(where, "plugcheck/1 last", 1s);
    EXPECT_EQ(gone.failure, ChannelFailure::NoWatch) << gone.why;
    EXPECT_NE(gone.why.find(where), std::string::npos) << gone.why;
}

TEST(LocalChannelPipe, TheNameIsTakenOnceByAWatchOrAnyOtherProgram)
{
    const std::string where = PipeName();
    TestHandler handler;
    {
        LocalChannelServer first(where, handler);
        try {
            LocalChannelServer second(where, handler);
            // Reached when the second constructor returns instead of throwing.
            ADD_FAILURE() << "a second server opened the same pipe";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(where), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find("another process holds that name"), std::string::npos) << e.Message();
        }
        // The failed attempt must leave the first server working.
        EXPECT_EQ(AskLocalChannel(where, "still", 5s).answer, "still answered");
    }
    // A program that made the pipe first, without any first-instance claim of its own.
    const HANDLE squatter = CreateNamedPipeW(Wide(where).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                             PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE) << GetLastError();
    // The squatter allows any number of instances, so the limit alone would not keep the server
    // from adding one. It has to refuse, or clients could land with either program.
    EXPECT_THROW(LocalChannelServer(where, handler), Exception);
    // A pipe's name lives as long as a handle to it, so closing this one frees the name for the
    // server below.
    CloseHandle(squatter);
    LocalChannelServer after(where, handler);
    EXPECT_EQ(AskLocalChannel(where, "after", 5s).answer, "after answered");
}

TEST(LocalChannelPipe, ItsAccessListLetsInTheAdministratorsSystemTheServiceAndItsUser)
{
    const std::string where = PipeName();
    TestHandler handler;
    LocalChannelServer server(where, handler);
    const HANDLE h = RawConnect(where);
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    // dacl points into the descriptor sd, so sd alone is freed later.
    ASSERT_EQ(GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd),
              ERROR_SUCCESS);
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                     &text, nullptr));
    std::string sddl;
    // SDDL is plain ASCII, so cutting each wide character to a char loses nothing.
    for (const wchar_t* p = text; *p; ++p)
        sddl += static_cast<char>(*p);
    LocalFree(text);
    LocalFree(sd);
    CloseHandle(h);
    // Protected (nothing inherited); everyone else is left out. The administrators may read and
    // write, but not make instances (FILE_CREATE_PIPE_INSTANCE, 0x4).
    EXPECT_EQ(sddl.rfind("D:P", 0), 0u) << sddl;
    // SY is the local system account and BA the built-in administrators. The mask's last digit, b,
    // is 8 + 2 + 1, so the 0x4 bit is clear.
    EXPECT_NE(sddl.find(";;;SY)"), std::string::npos) << sddl;
    EXPECT_NE(sddl.find("(A;;0x12008b;;;BA)"), std::string::npos) << sddl;
    // S-1-5-80- begins the SID of a Windows service.
    EXPECT_NE(sddl.find(";;;S-1-5-80-"), std::string::npos) << sddl;
    // WD is everyone, AU the authenticated users and BU the built-in users; none of them may have
    // an entry.
    EXPECT_EQ(sddl.find(";;;WD)"), std::string::npos) << sddl;
    EXPECT_EQ(sddl.find(";;;AU)"), std::string::npos) << sddl;
    EXPECT_EQ(sddl.find(";;;BU)"), std::string::npos) << sddl;
    EXPECT_NE(sddl.find(";;;" + OwnUser() + ")"), std::string::npos) << "the user who runs it: " << sddl;
}

TEST(LocalChannelPipe, AnAnswerNotReadyIsAskedAgainAfterAWake)
{
    const std::string where = PipeName();
    TestHandler handler;
    LocalChannelServer server(where, handler);
    ExpectALateAnswerAfterAWake(server, handler, where);
}

TEST(LocalChannelPipe, AClientGivesUpAtItsOwnTimeAndTheServerAtTheClientsTime)
{
    const std::string where = PipeName();
    TestHandler handler;
    LocalChannelServer server(where, handler);
    // The handler holds back "later" until Ready is called, so the client's own 300 ms run out
    // first.
    const ChannelAnswer a = AskLocalChannel(where, "later", 300ms);
    EXPECT_EQ(a.failure, ChannelFailure::Failed);
    EXPECT_NE(a.why.find("the watch did not answer in time"), std::string::npos) << a.why;
    // A client that waits longer than its time is closed unanswered.
    const HANDLE h = RawConnect(where);
    RawSend(h, "later\n");
    std::string got;
    EXPECT_TRUE(ClosedWithin(h, kChannelClientTime * 3, &got));
    // Nothing was sent before the close, so the server did not pass off a late or partial answer.
    EXPECT_EQ(got, "");
    CloseHandle(h);
    handler.Ready();
    // The same request now succeeds, which shows that the two abandoned ones left nothing stuck.
    EXPECT_EQ(AskLocalChannel(where, "later", 5s).answer, "later answered");
}

TEST(LocalChannelPipe, SilentClientsAreClosedInTimeAndTheNextOneIsAnswered)
{
    const std::string where = PipeName();
    TestHandler handler;
    LocalChannelServer server(where, handler);
    std::vector<HANDLE> silent;
    for (int i = 0; i < kChannelClientsMax; ++i)
        silent.push_back(RawConnect(where));
    // Every instance is taken: one more waits for a place (WaitNamedPipe), then is answered.
    const ChannelAnswer a = AskLocalChannel(where, "next", kChannelClientTime * 3);
    EXPECT_EQ(a.failure, ChannelFailure::None) << a.why;
    EXPECT_EQ(a.answer, "next answered");
    for (HANDLE h : silent) {
        EXPECT_TRUE(ClosedWithin(h, kChannelClientTime * 2));
        CloseHandle(h);
    }
    // The silent clients sent no line, so "next" is the one request the handler saw.
    EXPECT_EQ(handler.Calls().size(), 1u);
}

TEST(LocalChannelPipe, AClientThatNeverReadsStallsNoOther)
{
    const std::string where = PipeName();
    TestHandler handler;
    LocalChannelServer server(where, handler);
    const HANDLE stuck = RawConnect(where);
    RawSend(stuck, "large\n");
    // Waits until the handler has the first request, so the large answer is under way before the
    // others come.
    while (handler.Calls().empty())
        std::this_thread::sleep_for(10ms);
    const HANDLE silent = RawConnect(where);
    // Answered while the first client's megabyte still waits and another says nothing.
    const ChannelAnswer a = AskLocalChannel(where, "next", kChannelClientTime / 2);
    EXPECT_EQ(a.failure, ChannelFailure::None) << a.why;
    EXPECT_EQ(a.answer, "next answered");
    CloseHandle(stuck);
    CloseHandle(silent);
    // The largest answer a client takes, read whole.
    const ChannelAnswer large = AskLocalChannel(where, "large", 5s);
    EXPECT_EQ(large.failure, ChannelFailure::None) << large.why;
    // Compares the bytes and not just the length, so a lost or repeated piece would show.
    EXPECT_EQ(large.answer, std::string(kChannelAnswerMax, 'y'));
}

TEST(LocalChannelPipe, BadLinesAndAnswersTooLongFailWithoutStoppingTheChannel)
{
    const std::string where = PipeName();
    TestHandler handler;
    LocalChannelServer server(where, handler);
    // No line end within the bound: closed unanswered, from the raw client and from ours.
    const HANDLE h = RawConnect(where);
    RawSend(h, std::string(kChannelRequestMax, 'a'));
    std::string got;
    EXPECT_TRUE(ClosedWithin(h, kChannelClientTime * 2, &got));
    EXPECT_EQ(got, "");
    CloseHandle(h);
    // The line end comes on top of these letters, which takes the line one byte past the bound.
    EXPECT_EQ(AskLocalChannel(where, std::string(kChannelRequestMax, 'a'), 5s).failure, ChannelFailure::Failed);
    // A line just within the bound is a request; what follows it is ignored.
    const std::string longest(kChannelRequestMax - 1, 'b');
    EXPECT_EQ(AskLocalChannel(where, longest, 5s).answer, longest + " answered");
    const ChannelAnswer big = AskLocalChannel(where, "big", 5s);
    EXPECT_EQ(big.failure, ChannelFailure::Failed);
    EXPECT_NE(big.why.find("longer than a client reads"), std::string::npos) << big.why;
    EXPECT_EQ(AskLocalChannel(where, "after", 5s).answer, "after answered");
    // The two lines that were too long did not reach the handler; the longest allowed, "big" and
    // "after" did.
    EXPECT_EQ(handler.Calls().size(), 3u);
}

TEST(LocalChannelPipe, StoppingTheServerClosesItsClients)
{
    const std::string where = PipeName();
    TestHandler handler;
    // Declared outside the block, so that the connection outlives the server.
    HANDLE waiting = nullptr;
    {
        LocalChannelServer server(where, handler);
        waiting = RawConnect(where);
        RawSend(waiting, "later\n");
        // Once the handler has been called, the server holds a client whose answer is still open,
        // which is the state that stopping has to clear up.
        while (handler.Calls().empty())
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ClosedWithin(waiting, 1s)); // the server is gone already: nothing more to wait for
    CloseHandle(waiting);
}
