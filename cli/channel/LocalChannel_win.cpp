// Windows: the watch's local channel as the named pipe \\.\pipe\plugcheck-watch.
// The server keeps kChannelClientsMax instances, all served by overlapped I/O on one thread of
// its own that waits on their events and a wake event. Local clients only; the first instance is
// made with FILE_FLAG_FIRST_PIPE_INSTANCE, so a second watch, or a program that took the name
// first, fails to open it. The access list lets in the administrators, LocalSystem, the service's
// own SID and the user who runs the watch. The client checks the pipe's server is the watch: the
// service's process, or, with the service not running, a process of the client's own user.
#include "channel/LocalChannel.h"

#include "os/WideText_win.h"
#include "rtl/Exception.h"
#include "service/ServiceCommandLine.h"
#include "udp/winsock/WinsockError.h"

// Vista's pipe calls (GetNamedPipeServerProcessId): Vista is the oldest Windows the program runs on.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace cli {
namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kOutBuffer = 64 * 1024;
// What a client may do: read, write its request, wait. Not FILE_APPEND_DATA, which on a pipe
// is the right to make instances of it, and so to answer in the watch's place.
constexpr const wchar_t* kClientRights = L"0x12008b";

std::string Text(DWORD error)
{
    return udp::winsock::SystemMessage(error);
}

std::string SidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return {};
    std::string out = os::Utf8FromWide(text);
    LocalFree(text);
    return out;
}

struct Handle {
    HANDLE h = nullptr;
    explicit Handle(HANDLE handle = nullptr) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle()
    {
        if (h)
            CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

// The user a process runs as, as a SID string ("" when it cannot be read).
std::string ProcessUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    Handle owned(token);
    union {
        TOKEN_USER user;
        char bytes[256];
    } buffer;
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size))
        return {};
    return SidText(buffer.user.User.Sid);
}

// Administrators and LocalSystem may ask; the service's own SID and the user who runs this
// watch by hand own it (they make its instances). A service account shared by many services
// (LocalService, NetworkService) is not let in as a user: the service's SID stands for it.
std::wstring AccessList()
{
    std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;" PLUGCHECK_SERVICE_SID L")(A;;";
    sddl += kClientRights;
    sddl += L";;;BA)";
    const std::string user = ProcessUser(GetCurrentProcess());
    if (!user.empty() && user != "S-1-5-19" && user != "S-1-5-20")
        sddl += L"(A;;GA;;;" + os::WideFromUtf8(user) + L")";
    return sddl;
}

enum class Phase { Idle, Connecting, Reading, Waiting, Writing };

struct Instance {
    HANDLE pipe = nullptr;
    OVERLAPPED ov{};
    Phase phase = Phase::Idle;
    Clock::time_point deadline{};
    char in[kChannelRequestMax];
    size_t got = 0;
    std::string request;
    std::string out;
    size_t sent = 0;

    // An I/O is under way: its event is waited on.
    bool Busy() const { return phase == Phase::Connecting || phase == Phase::Reading || phase == Phase::Writing; }
    // Ends the I/O under way, so that its buffers and OVERLAPPED are free again.
    void Settle()
    {
        DWORD n = 0;
        if (Busy() && CancelIoEx(pipe, &ov))
            GetOverlappedResult(pipe, &ov, &n, TRUE);
    }
};

} // namespace

struct LocalChannelServer::State {
    std::wstring name;
    std::wstring sddl;
    IChannelHandler& handler;
    Instance clients[kChannelClientsMax];
    Handle wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<bool> stop{false};
    std::thread thread;

    State(const std::string& where, IChannelHandler& h) : name(os::WideFromUtf8(where)), sddl(AccessList()), handler(h) {}

    HANDLE MakeInstance(bool first, DWORD& error)
    {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                  &sa.lpSecurityDescriptor, nullptr)) {
            error = GetLastError();
            return nullptr;
        }
        // A finished client's instance is replaced before it is closed, so that the name is never
        // free for another program to take; a closed one lasts until its client has read the
        // answer. So the system's count of instances is left open: only this watch's own users
        // may make them, and it serves kChannelClientsMax at a time.
        const HANDLE pipe = CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
            kOutBuffer, kChannelRequestMax, 0, &sa);
        error = GetLastError();
        LocalFree(sa.lpSecurityDescriptor);
        return pipe == INVALID_HANDLE_VALUE ? nullptr : pipe;
    }

    // Waits for the next client on this instance.
    void Listen(Instance& c)
    {
        c.phase = Phase::Idle;
        if (!c.pipe)
            return;
        if (ConnectNamedPipe(c.pipe, &c.ov)) {
            Start(c);
            return;
        }
        switch (GetLastError()) {
        case ERROR_IO_PENDING: c.phase = Phase::Connecting; break;
        case ERROR_PIPE_CONNECTED: Start(c); break;
        case ERROR_NO_DATA: Retire(c); break; // a client came and went before it was taken
        default: break; // left idle, never retried in a loop
        }
    }

    void Start(Instance& c)
    {
        c.deadline = Clock::now() + kChannelClientTime;
        c.got = 0;
        c.sent = 0;
        c.out.clear();
        Read(c);
    }

    void Read(Instance& c)
    {
        c.phase = Phase::Reading;
        if (!ReadFile(c.pipe, c.in + c.got, static_cast<DWORD>(kChannelRequestMax - c.got), nullptr, &c.ov) &&
            GetLastError() != ERROR_IO_PENDING)
            Retire(c);
    }

    void Write(Instance& c)
    {
        c.phase = Phase::Writing;
        if (!WriteFile(c.pipe, c.out.data() + c.sent, static_cast<DWORD>(c.out.size() - c.sent), nullptr, &c.ov) &&
            GetLastError() != ERROR_IO_PENDING)
            Retire(c);
    }

    void Ask(Instance& c, bool first)
    {
        std::optional<std::string> answer = handler.Answer(c.request, first);
        if (!answer) {
            c.phase = Phase::Waiting;
            return;
        }
        c.out = std::move(*answer);
        if (c.out.empty())
            Retire(c);
        else
            Write(c);
    }

    // An I/O of this instance has ended.
    void Completed(Instance& c)
    {
        DWORD n = 0;
        const bool ok = GetOverlappedResult(c.pipe, &c.ov, &n, FALSE);
        if (c.phase == Phase::Connecting) {
            if (ok)
                Start(c);
            else
                Retire(c);
        } else if (!ok || n == 0) {
            Retire(c);
        } else if (c.phase == Phase::Reading) {
            const char* begin = c.in + c.got;
            c.got += n;
            const char* last = c.in + c.got;
            const char* end = std::find(begin, last, '\n');
            if (end != last) {
                c.request.assign(static_cast<const char*>(c.in), end);
                Ask(c, true);
            } else if (c.got == kChannelRequestMax) {
                Retire(c); // no line within the bound: refused unanswered
            } else {
                Read(c);
            }
        } else if ((c.sent += n) < c.out.size()) {
            Write(c);
        } else {
            Retire(c); // answered: closing the server's end leaves the answer for the client to read
        }
    }

    // Ends this instance's client, and puts a fresh instance in its place.
    void Retire(Instance& c)
    {
        c.Settle();
        DWORD error = 0;
        const HANDLE fresh = MakeInstance(false, error);
        CloseHandle(c.pipe);
        c.pipe = fresh;
        c.out = std::string();
        Listen(c);
    }

    void Run()
    {
        // The I/O is this thread's from the first listen on: a thread that ends takes its I/O with it.
        for (Instance& c : clients)
            Listen(c);
        for (;;) {
            for (Instance& c : clients) {
                DWORD error = 0;
                if (!c.pipe && (c.pipe = MakeInstance(false, error)) != nullptr)
                    Listen(c); // an instance that could not be replaced, tried again at each wake-up
            }
            HANDLE events[kChannelClientsMax + 1];
            Instance* waiting[kChannelClientsMax];
            DWORD count = 0;
            events[count] = wake.h;
            ++count;
            Clock::time_point next = Clock::time_point::max();
            for (Instance& c : clients) {
                if (c.Busy()) {
                    waiting[count - 1] = &c;
                    events[count++] = c.ov.hEvent;
                }
                if (c.phase != Phase::Idle && c.phase != Phase::Connecting)
                    next = std::min(next, c.deadline);
            }
            DWORD ms = INFINITE;
            if (next != Clock::time_point::max()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
                ms = left > 0 ? static_cast<DWORD>(left) : 0;
            }
            const DWORD woken = WaitForMultipleObjects(count, events, FALSE, ms);
            if (stop)
                break;
            if (woken == WAIT_OBJECT_0) {
                for (Instance& c : clients)
                    if (c.phase == Phase::Waiting)
                        Ask(c, false);
            }
            // Every instance whose I/O has ended, not only the first that the wait names.
            for (DWORD i = 0; i + 1 < count; ++i)
                if (HasOverlappedIoCompleted(&waiting[i]->ov))
                    Completed(*waiting[i]);
            const Clock::time_point now = Clock::now();
            for (Instance& c : clients)
                if (c.phase != Phase::Idle && c.phase != Phase::Connecting && now >= c.deadline)
                    Retire(c);
        }
        for (Instance& c : clients) {
            c.Settle();
            if (c.pipe)
                CloseHandle(c.pipe);
            c.pipe = nullptr;
        }
    }
};

LocalChannelServer::LocalChannelServer(const std::string& where, IChannelHandler& handler)
    : m_state(std::make_unique<State>(where, handler))
{
    State& s = *m_state;
    const std::string failed = "Could not open the watch's channel " + where + ": ";
    const std::string taken = failed + "another process holds that name (a second watch, or another program)";
    // Windows refuses a first instance of a name that exists (FILE_FLAG_FIRST_PIPE_INSTANCE);
    // Wine ignores the flag, so a name that is there already is asked for first.
    if (WaitNamedPipeW(s.name.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT)
        throw Exception(taken);
    for (int i = 0; i < kChannelClientsMax; ++i) {
        Instance& c = s.clients[i];
        c.ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD error = GetLastError();
        if (c.ov.hEvent)
            c.pipe = s.MakeInstance(i == 0, error);
        if (!c.pipe) {
            for (Instance& made : s.clients) {
                if (made.pipe)
                    CloseHandle(made.pipe);
                if (made.ov.hEvent)
                    CloseHandle(made.ov.hEvent);
            }
            if (i == 0 && (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY))
                throw Exception(taken + ": " + Text(error));
            throw Exception(failed + Text(error));
        }
    }
    if (!s.wake.h)
        throw Exception(failed + Text(GetLastError()));
    s.thread = std::thread([&s] { s.Run(); });
}

LocalChannelServer::~LocalChannelServer()
{
    m_state->stop = true;
    SetEvent(m_state->wake.h);
    m_state->thread.join();
    for (Instance& c : m_state->clients)
        CloseHandle(c.ov.hEvent);
}

void LocalChannelServer::Wake()
{
    SetEvent(m_state->wake.h);
}

namespace {

ChannelAnswer Fail(ChannelFailure failure, std::string why)
{
    ChannelAnswer a;
    a.failure = failure;
    a.why = std::move(why);
    return a;
}

// The process of the service's watch, 0 when the service is not running.
DWORD ServiceProcess()
{
    SERVICE_STATUS_PROCESS status{};
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return 0;
    const SC_HANDLE service = OpenServiceA(manager, kServiceName, SERVICE_QUERY_STATUS);
    DWORD size = 0;
    if (service && (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                          sizeof status, &size) ||
                    status.dwCurrentState == SERVICE_STOPPED))
        status.dwProcessId = 0;
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return status.dwProcessId;
}

// Empty when the pipe's server is the watch; otherwise why it is not.
std::string NotTheWatch(HANDLE pipe)
{
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server))
        return "could not tell which process serves the pipe: " + Text(GetLastError());
    const std::string who = "the pipe's server, process " + std::to_string(server) + ", ";
    if (const DWORD service = ServiceProcess())
        return server == service ? std::string()
                                 : who + "is not the " + kServiceName + " service's (process " +
                                       std::to_string(service) + ")";
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server));
    const std::string user = process.h ? ProcessUser(process.h) : std::string();
    if (user.empty())
        return who + "could not be read: " + Text(GetLastError());
    if (user != ProcessUser(GetCurrentProcess()))
        return who + "runs as another user (" + user + "), and the " + kServiceName + " service is not running";
    return {};
}

// One overlapped read or write, within the time left.
bool Transfer(HANDLE pipe, bool write, char* data, DWORD size, DWORD& done, HANDLE event, Clock::time_point deadline,
              DWORD& error)
{
    OVERLAPPED ov{};
    ov.hEvent = event;
    const BOOL started = write ? WriteFile(pipe, data, size, nullptr, &ov) : ReadFile(pipe, data, size, nullptr, &ov);
    if (!started && (error = GetLastError()) != ERROR_IO_PENDING)
        return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (WaitForSingleObject(event, left > 0 ? static_cast<DWORD>(left) : 0) != WAIT_OBJECT_0)
        CancelIo(pipe);
    if (GetOverlappedResult(pipe, &ov, &done, TRUE))
        return true;
    error = GetLastError();
    if (error == ERROR_OPERATION_ABORTED)
        error = WAIT_TIMEOUT;
    return false;
}

} // namespace

ChannelAnswer AskLocalChannel(const std::string& where, const std::string& request, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    const std::wstring name = os::WideFromUtf8(where);
    const std::string at = where + ": ";
    Handle pipe;
    for (;;) {
        // Anonymous: whoever serves the pipe cannot act as this client.
        pipe.h = CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
        if (pipe.h != INVALID_HANDLE_VALUE)
            break;
        pipe.h = nullptr;
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return Fail(ChannelFailure::NoWatch, "no watch: " + where + " is not open");
        if (error == ERROR_ACCESS_DENIED)
            return Fail(ChannelFailure::Denied,
                        at + "access denied (the watch answers administrators, elevated, LocalSystem and its own user)");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (error != ERROR_PIPE_BUSY || left <= 0)
            return Fail(ChannelFailure::Failed, at + (error == ERROR_PIPE_BUSY ? "the watch is busy" : Text(error)));
        // Every instance is serving a client: wait for one to be free, then race for it.
        if (!WaitNamedPipeW(name.c_str(), static_cast<DWORD>(left)) && GetLastError() == ERROR_FILE_NOT_FOUND)
            return Fail(ChannelFailure::NoWatch, "no watch: " + where + " is not open");
    }
    const std::string notWatch = NotTheWatch(pipe.h);
    if (!notWatch.empty())
        return Fail(ChannelFailure::NotTheWatch, at + notWatch);

    const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::string line = request + '\n';
    DWORD n = 0, error = 0;
    if (!event.h || !Transfer(pipe.h, true, line.data(), static_cast<DWORD>(line.size()), n, event.h, deadline, error))
        return Fail(ChannelFailure::Failed, at + "the request was not taken: " +
                                                (error == WAIT_TIMEOUT ? "no room within the time" : Text(error)));
    ChannelAnswer answer;
    for (;;) {
        const size_t have = answer.answer.size();
        if (have > kChannelAnswerMax)
            return Fail(ChannelFailure::Failed, at + "the answer is longer than " +
                                                    std::to_string(kChannelAnswerMax) + " bytes");
        answer.answer.resize(std::min(have + 64 * 1024, kChannelAnswerMax + 1));
        n = 0;
        const bool ok = Transfer(pipe.h, false, answer.answer.data() + have,
                                 static_cast<DWORD>(answer.answer.size() - have), n, event.h, deadline, error);
        answer.answer.resize(have + n);
        if (ok)
            continue;
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
            break;
        return Fail(ChannelFailure::Failed,
                    at + (error == WAIT_TIMEOUT ? "no whole answer within " + std::to_string(timeout.count()) + " ms"
                                                : Text(error)));
    }
    if (answer.answer.empty())
        return Fail(ChannelFailure::Failed, at + "the watch closed the connection without an answer");
    answer.failure = ChannelFailure::None;
    return answer;
}

std::string WatchChannelWhere()
{
    return "\\\\.\\pipe\\plugcheck-watch";
}

std::vector<std::string> ChannelCandidates()
{
    return {WatchChannelWhere()};
}

} // namespace cli
