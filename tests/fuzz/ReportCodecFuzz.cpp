// Fuzz target: the reader of the watch's answer on its channel (cli/channel/ReportCodec.h).
//
// The input is an answer as a client reads it. Whatever the bytes, the reader must read only
// inside them and keep its promises:
// - it refuses with a reason, or reads an answer whose lists stay within their bounds;
// - what it reads writes back to bytes that read again as the same answer (written the same).
#include "FuzzCheck.h"

#include "channel/ReportCodec.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string why;
    const std::optional<cli::WatchAnswer> answer = cli::DecodeWatchAnswer(bytes, why);
    if (!answer) {
        FUZZ_CHECK(!why.empty(), "a refusal says why");
        return 0;
    }
    FUZZ_CHECK(answer->report.heard.Kept().size() <= cli::kHeardKept, "the heard list within its bound");
    FUZZ_CHECK(answer->report.heard.Total() >= answer->report.heard.Kept().size(), "all counted");
    FUZZ_CHECK(answer->report.links.size() <= cli::kAnswerLinksMax, "the links within their bound");
    FUZZ_CHECK(answer->links.size() <= cli::kAnswerLinksMax, "the census within its bound");
    for (const cli::WatchedLink& link : answer->links)
        FUZZ_CHECK(link.peers.size() <= cli::kAnswerPeersMax && link.lost.size() <= cli::kAnswerPeersMax,
                   "a link's hosts within their bound");
    const std::string again = cli::EncodeWatchAnswer(*answer);
    std::string whyAgain;
    const std::optional<cli::WatchAnswer> back = cli::DecodeWatchAnswer(again, whyAgain);
    FUZZ_CHECK(back.has_value(), "what it read writes back readably");
    FUZZ_CHECK(cli::EncodeWatchAnswer(*back) == again, "and reads as the same answer");
    return 0;
}
