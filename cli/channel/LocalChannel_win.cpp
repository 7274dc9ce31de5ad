// Windows: the watch's channel is a named pipe. Not in this build yet: the server cannot open
// (the watch goes on without it) and a client finds no watch.
#include "channel/LocalChannel.h"

#include "rtl/Exception.h"

namespace cli {

struct LocalChannelServer::State {};

LocalChannelServer::LocalChannelServer(const std::string&, IChannelHandler&)
{
    throw Exception("the watch's channel is not built for Windows yet");
}

LocalChannelServer::~LocalChannelServer() = default;

void LocalChannelServer::Wake() {}

ChannelAnswer AskLocalChannel(const std::string&, const std::string&, std::chrono::milliseconds)
{
    ChannelAnswer a;
    a.failure = ChannelFailure::Failed;
    a.why = "the watch's channel is not built for Windows yet";
    return a;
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
