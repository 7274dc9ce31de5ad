#pragma once
// What plugcheck-cli prints: one line, or one JSON object. Everything in here is already
// printable (PrintableText); the formatting adds nothing a peer could choose.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

inline constexpr int kExitPlug = 0;
inline constexpr int kExitNoEcho = 1;
inline constexpr int kExitNotSent = 2;       // Socket Error or UnPlug
inline constexpr int kExitCouldNotStart = 3; // port taken, no socket library, bad arguments

inline constexpr const char* kNoEchoText = "No echo";
inline constexpr const char* kCouldNotStartText = "Could not start";

// One datagram that reached port 4000.
struct HeardDatagram {
    std::string address;
    uint16_t port = 0;
    size_t size = 0;
    bool echo = false; // it counted as the check's echo (its length was the name's)
    std::string text;  // its bytes, printable
};

struct CheckReport {
    int exitCode = kExitNoEcho;
    std::string verdict;                    // "Plug", "No echo", "Socket Error or UnPlug", "Could not start"
    std::optional<std::string> computerName; // the name the probe carried; none when no check ran
    std::optional<double> elapsedMs;         // from the name query to the verdict; none when no check ran
    std::string error;                       // the system's reason; empty when there is none
    std::vector<HeardDatagram> heard;
};

struct ListenReport {
    int exitCode = 0;
    double seconds = 0;
    std::string error;
    std::vector<HeardDatagram> heard;
};

// "Plug", "No echo" or "Socket Error or UnPlug: <reason>", with its newline.
std::string CheckLine(const CheckReport& report);

// One JSON object on one line: verdict, computer_name, elapsed_ms, exit_code, error (null when
// there is none) and heard: [{address, port, size, echo, text}].
std::string CheckJson(const CheckReport& report);

// "<address>:<port> <size> bytes: <text>", with its newline.
std::string ListenLine(const HeardDatagram& datagram);

// One JSON object on one line: listen_seconds, exit_code, error, heard: [{address, port, size, text}].
std::string ListenJson(const ListenReport& report);

} // namespace cli
