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

std::string Text(DWORD error)
{
    return udp::winsock::SystemMessage(error);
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
    const Handle owned(token);
    union {
        TOKEN_USER user;
        char bytes[256];
    } buffer;
    DWORD size = 0;
    LPSTR text = nullptr;
    if (!GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size) ||
        !ConvertSidToStringSidA(buffer.user.User.Sid, &text))
        return {};
    std::string sid = text;
    LocalFree(text);
    return sid;
}

// Administrators and LocalSystem may ask; the service's own SID and the user who runs this
// watch by hand own it (they make its instances). A client may read, write its request and
// wait (0x12008b), not append (FILE_APPEND_DATA, which on a pipe is the right to make an
// instance, and so to answer in the watch's place). A service account that many services share
// (LocalService, NetworkService) is not let in as a user: the service's SID stands for it.
std::string AccessList()
{
    std::string sddl = "D:P(A;;GA;;;SY)(A;;GA;;;" PLUGCHECK_SERVICE_SID ")(A;;0x12008b;;;BA)";
    const std::string user = ProcessUser(GetCurrentProcess());
    if (!user.empty() && user != "S-1-5-19" && user != "S-1-5-20")
        sddl += "(A;;GA;;;" + user + ")";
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
    uint64_t ticket = 0; // the handler's, for this client's request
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
    IChannelHandler& handler;
    SECURITY_ATTRIBUTES access{sizeof access, nullptr, FALSE};
    Instance clients[kChannelClientsMax];
    Handle wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<bool> stop{false};
    std::thread thread;

    State(const std::string& where, IChannelHandler& h) : name(os::WideFromUtf8(where)), handler(h) {}
    ~State()
    {
        for (Instance& c : clients) {
            if (c.pipe)
                CloseHandle(c.pipe);
            if (c.ov.hEvent)
                CloseHandle(c.ov.hEvent);
        }
        LocalFree(access.lpSecurityDescriptor);
    }

    HANDLE MakeInstance(bool first, DWORD& error)
    {
        // A finished client's instance is replaced before it is closed, so that the name is never
        // free for another program to take; a closed one lasts until its client has read the
        // answer. So the system's count of instances is left open: only this watch's own users
        // may make them, and it serves kChannelClientsMax at a time.
        const HANDLE pipe = CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
            kOutBuffer, kChannelRequestMax, 0, &access);
        if (pipe != INVALID_HANDLE_VALUE)
            return pipe;
        error = GetLastError();
        return nullptr;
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
        c.ticket = 0;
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

    void Ask(Instance& c)
    {
        std::optional<std::string> answer = handler.Answer(c.request, c.ticket);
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
                Ask(c);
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
                        Ask(c);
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
        for (Instance& c : clients)
            c.Settle();
    }
};

LocalChannelServer::LocalChannelServer(const std::string& where, IChannelHandler& handler)
    : m_state(std::make_unique<State>(where, handler))
{
    State& s = *m_state;
    std::string why = "Could not open the watch's channel " + where + ": ";
    // Windows refuses a first instance of a name that exists (FILE_FLAG_FIRST_PIPE_INSTANCE);
    // Wine ignores the flag, so a name that is there already is looked for first.
    DWORD error = WaitNamedPipeW(s.name.c_str(), 1) ? ERROR_PIPE_BUSY : GetLastError();
    if (error == ERROR_PIPE_BUSY || error == ERROR_SEM_TIMEOUT)
        error = ERROR_ALREADY_EXISTS;
    else if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(AccessList().c_str(), SDDL_REVISION_1,
                                                                   &s.access.lpSecurityDescriptor, nullptr))
        error = GetLastError();
    else
        error = s.wake.h ? 0 : GetLastError();
    for (int i = 0; i < kChannelClientsMax && !error; ++i) {
        Instance& c = s.clients[i];
        c.ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!c.ov.hEvent)
            error = GetLastError();
        else if (!(c.pipe = s.MakeInstance(i == 0, error)) && i == 0 &&
                 (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY))
            error = ERROR_ALREADY_EXISTS;
    }
    if (error == ERROR_ALREADY_EXISTS)
        throw Exception(why + "another process holds that name (a second watch, or another program)");
    if (error)
        throw Exception(why + Text(error));
    s.thread = std::thread([&s] { s.Run(); });
}

LocalChannelServer::~LocalChannelServer()
{
    m_state->stop = true;
    SetEvent(m_state->wake.h);
    m_state->thread.join();
}

void LocalChannelServer::Wake()
{
    SetEvent(m_state->wake.h);
}

namespace {

// "the watch's channel WHERE: WHAT", and the system's words for `error` when there is one.
ChannelAnswer Fail(ChannelFailure failure, const std::string& where, const char* what, DWORD error = 0)
{
    ChannelAnswer a;
    a.failure = failure;
    a.why = "the watch's channel " + where + ": " + what;
    if (error)
        a.why += ": " + Text(error);
    return a;
}

// The process of the service's watch, 0 when the service is not running.
DWORD ServiceProcess()
{
    SERVICE_STATUS_PROCESS status{};
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    const SC_HANDLE service = manager ? OpenServiceA(manager, kServiceName, SERVICE_QUERY_STATUS) : nullptr;
    DWORD size = 0;
    if (service && (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                          sizeof status, &size) ||
                    status.dwCurrentState == SERVICE_STOPPED))
        status.dwProcessId = 0;
    if (service)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
    return status.dwProcessId;
}

// Nothing when the pipe's server is the watch: the service's process or, with the service not
// running, a process of this user. Otherwise why not.
const char* NotTheWatch(HANDLE pipe, DWORD& error)
{
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server)) {
        error = GetLastError();
        return "could not tell which process serves it";
    }
    if (const DWORD service = ServiceProcess())
        return server == service ? nullptr : "its server is not the plugcheck service's process, which runs";
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server));
    const std::string user = process.h ? ProcessUser(process.h) : std::string();
    if (user.empty()) {
        error = GetLastError();
        return "the user its server runs as could not be read (the plugcheck service is not running)";
    }
    return user == ProcessUser(GetCurrentProcess())
               ? nullptr
               : "its server runs as another user, and the plugcheck service is not running";
}

// One overlapped read or write, within the time left; WAIT_TIMEOUT in `error` when it is up.
bool Transfer(HANDLE pipe, bool write, char* data, DWORD size, DWORD& done, HANDLE event, Clock::time_point deadline,
              DWORD& error)
{
    OVERLAPPED ov{};
    ov.hEvent = event;
    done = 0;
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
    Handle pipe;
    DWORD error = 0;
    for (;;) {
        // Anonymous: whoever serves the pipe cannot act as this client.
        pipe.h = CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
        if (pipe.h != INVALID_HANDLE_VALUE)
            break;
        pipe.h = nullptr;
        error = GetLastError();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Every instance is serving a client: wait for one to be free, then race for it.
        if (error == ERROR_PIPE_BUSY && left > 0) {
            if (WaitNamedPipeW(name.c_str(), static_cast<DWORD>(left)))
                continue;
            error = GetLastError();
            if (error == ERROR_SEM_TIMEOUT)
                error = ERROR_PIPE_BUSY;
        }
        if (error == ERROR_FILE_NOT_FOUND)
            return Fail(ChannelFailure::NoWatch, where, "no watch answers there (the pipe is not open)");
        if (error == ERROR_ACCESS_DENIED)
            return Fail(ChannelFailure::Denied, where,
                        "not open to this user (administrators, elevated, LocalSystem and the watch's own user may "
                        "ask)");
        if (error == ERROR_PIPE_BUSY)
            return Fail(ChannelFailure::Failed, where, "the watch took no client in time: every place is taken");
        return Fail(ChannelFailure::Failed, where, "could not open it", error);
    }
    if (const char* why = NotTheWatch(pipe.h, error))
        return Fail(ChannelFailure::NotTheWatch, where, why, error);

    const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::string line = request + '\n';
    DWORD n = 0;
    error = event.h ? 0 : GetLastError();
    if (error || !Transfer(pipe.h, true, line.data(), static_cast<DWORD>(line.size()), n, event.h, deadline, error))
        return Fail(ChannelFailure::Failed, where, "the request did not reach the watch", error);
    ChannelAnswer answer;
    std::string& text = answer.answer;
    while (text.size() <= kChannelAnswerMax) {
        const size_t have = text.size();
        text.resize(std::min<size_t>(have + kOutBuffer, kChannelAnswerMax + 1));
        const bool ok = Transfer(pipe.h, false, text.data() + have, static_cast<DWORD>(text.size() - have), n,
                                 event.h, deadline, error);
        text.resize(have + n);
        if (ok && n > 0)
            continue;
        if (!ok && error == WAIT_TIMEOUT)
            return Fail(ChannelFailure::Failed, where, "the watch did not answer in time");
        if (!ok && error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED)
            return Fail(ChannelFailure::Failed, where, "the watch's answer broke off", error);
        if (text.empty())
            return Fail(ChannelFailure::Failed, where, "the watch closed the channel without an answer");
        answer.failure = ChannelFailure::None;
        return answer;
    }
    return Fail(ChannelFailure::Failed, where, "the watch's answer is longer than a client reads");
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
