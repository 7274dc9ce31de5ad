#pragma once
// The watch's local channel: one request line in, one answer out, then the connection closes.
// Linux: a Unix stream socket; Windows: a named pipe. Only the transport lives here: what a
// request means is the handler's.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

inline constexpr size_t kChannelRequestMax = 256;        // bytes, the '\n' included
inline constexpr size_t kChannelAnswerMax = 1024 * 1024; // bytes a client reads at most
inline constexpr int kChannelClientsMax = 8;             // served at once; more wait or are closed
inline constexpr std::chrono::seconds kChannelClientTime{5}; // a client's whole time, then closed

// Answers requests on the channel's own thread. Must not block: a request whose answer is not
// ready (a check the watch runs now) returns nullopt, and Answer is called again for it after
// LocalChannelServer::Wake() (and when the client's time runs out it is closed unanswered).
class IChannelHandler {
public:
    virtual ~IChannelHandler() = default;
    // `request`: the line without its '\n' (at most kChannelRequestMax - 1 bytes, any bytes).
    // `ticket`: this client's own, 0 at the request's first call; what the handler leaves in it
    // comes back with the request's later calls (the check this client waits for).
    virtual std::optional<std::string> Answer(const std::string& request, uint64_t& ticket) = 0;
};

// The watch's side. Opens the channel at `where` and serves it on a thread of its own until
// destroyed. Raises Exception (its message says why: the path, the errno or Windows text) when
// the channel cannot be opened. Never blocks on a client: reads and writes wait on the
// channel's thread only, each client bounded by kChannelClientTime and the sizes above.
class LocalChannelServer {
public:
    LocalChannelServer(const std::string& where, IChannelHandler& handler);
    ~LocalChannelServer(); // stops and joins the thread, closes every client, removes what it made
    LocalChannelServer(const LocalChannelServer&) = delete;
    LocalChannelServer& operator=(const LocalChannelServer&) = delete;
    // Any thread: answers that were not ready may be now.
    void Wake();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

enum class ChannelFailure {
    None,       // answered: `answer` holds it
    NoWatch,    // nothing listens there (no socket file, connection refused, no pipe)
    Denied,     // the channel is there and this user may not use it
    NotTheWatch, // Windows: the pipe's server is not the watch's process
    Failed,     // anything else (timeout, a broken or oversized answer): `why` says what
};

struct ChannelAnswer {
    ChannelFailure failure = ChannelFailure::Failed;
    std::string answer;
    std::string why; // one line for stderr when failure != None
};

// The client's side: connects to `where`, sends `request` + '\n', reads the answer to its end
// (at most kChannelAnswerMax bytes), all within `timeout`.
ChannelAnswer AskLocalChannel(const std::string& where, const std::string& request,
                              std::chrono::milliseconds timeout);

// Where this platform's watch opens its channel, and where a client asks first.
// Linux: $RUNTIME_DIRECTORY/watch-N.sock when the service manager sets it (the unit's
// RuntimeDirectory=plugcheck), else /run/plugcheck/watch-N.sock for root, else
// $XDG_RUNTIME_DIR/plugcheck/watch-N.sock (the folder made 0700 by the watch). A client asks
// /run/plugcheck/watch-N.sock, then its own $XDG_RUNTIME_DIR one. N is the network
// namespace's inode number: port 4000, and so the watch, is one per network namespace, and
// namespaces may share /run.
// Windows: \\.\pipe\plugcheck-watch.
std::string WatchChannelWhere();                 // the watch's
std::vector<std::string> ChannelCandidates();    // the client's, in order
} // namespace cli
