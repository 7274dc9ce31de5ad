#pragma once
// The watch's answer as bytes on its channel: versioned lines of "key value...", every text as
// hex (a peer's bytes and names reach no parser raw), read back with a bound on everything.
#include "channel/WatchAnswer.h"

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The most links and hosts per link an answer carries (a census keeps more: the rest is counted).
inline constexpr size_t kAnswerLinksMax = 256;
inline constexpr size_t kAnswerPeersMax = 1024;

std::string EncodeWatchAnswer(const WatchAnswer& answer);
// The answer, or nullopt with `why` (one line) when the bytes are not one of this version.
std::optional<WatchAnswer> DecodeWatchAnswer(std::string_view bytes, std::string& why);

} // namespace cli
