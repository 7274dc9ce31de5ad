#pragma once
// The watch's answer as bytes on its channel: versioned lines of "key value...", every text as
// hex (a peer's bytes and names reach no parser raw), read back with a bound on everything.
// Written by ReportWriter.cpp, read by ReportReader.cpp.
#include "channel/WatchAnswer.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The most links and hosts per link an answer carries (a census keeps more: the rest is counted).
inline constexpr size_t kAnswerLinksMax = 256;
inline constexpr size_t kAnswerPeersMax = 1024;

// A watch writes each check's lines once: its report (`routeLink`: the interface of a check
// along the route), and each link's census; an answer puts its head before them (its kind, the
// age at the moment of asking, the watch's interval).
std::string EncodeReportLines(const CheckReport& report, const std::string& routeLink);
std::string EncodeCensusLines(const std::vector<WatchedLink>& links, double windowSeconds);
std::string EncodeAnswer(WatchAnswer::Kind kind, double ageSeconds, double intervalSeconds, const std::string& lines);
std::string EncodeRefusal(const std::string& why);
// The whole answer at once.
std::string EncodeWatchAnswer(const WatchAnswer& answer);
// The answer, or nullopt with `why` (one line) when the bytes are not one of this version.
std::optional<WatchAnswer> DecodeWatchAnswer(std::string_view bytes, std::string& why);

} // namespace cli
