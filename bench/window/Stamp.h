#pragma once
// Send times carried in the datagrams themselves: the first 8 bytes of a timed datagram are the
// steady clock at the moment of sending, in nanoseconds. Sender and receiver share one process,
// so they share the clock.
#include <chrono>
#include <cstdint>
#include <cstring>

namespace bench {

using Clock = std::chrono::steady_clock;

inline int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

inline void WriteStamp(void* bytes)
{
    const int64_t now = NowNs();
    std::memcpy(bytes, &now, sizeof now);
}

// Microseconds from the stamp in `bytes` to now.
inline double MicrosecondsSince(const void* bytes)
{
    int64_t sent = 0;
    std::memcpy(&sent, bytes, sizeof sent);
    return static_cast<double>(NowNs() - sent) / 1000.0;
}

} // namespace bench
