#pragma once
// Times in reports: RFC 3339 in UTC with milliseconds, the same on every platform.
#include <chrono>
#include <string>

namespace cli {

// "2026-12-15T18:30:05.123Z"
std::string Rfc3339Utc(std::chrono::system_clock::time_point time);

} // namespace cli
