#pragma once
// The link check: the program-wide check state, the recognition of the echo, and the check
// sequence that the button starts.
//
// A check broadcasts the computer name and listens for one second; any datagram whose length
// equals the name's, arriving in that second, counts as the echo. The state below is touched only
// on the UI thread, so it needs no lock.
#include "CheckPorts.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TStream;

inline constexpr size_t kNameCapacity = 1024;
inline constexpr uint16_t kProbePort = 4000;
inline constexpr int kWaitPasses = 10;
inline constexpr uint32_t kPassMilliseconds = 100;

inline constexpr const char* kPlugText = "Plug";
inline constexpr const char* kNoLinkText = "Socket Error or UnPlug";

// During a check: the computer name, NUL-terminated. Between checks: all zero.
extern char LocalName[kNameCapacity];
// Set by the echo; cleared only when a check ends.
extern bool EchoHeard;

// Handles one received datagram (the whole of `data`): sets EchoHeard when its size equals the
// length of LocalName and that length is not zero. Returns whether this datagram counted so.
bool RecogniseEcho(TStream& data);

// What a front end may ask of a check beyond what the window's button does.
struct CheckOptions {
    // End the wait as soon as the echo is heard; the ten passes stay the limit. The window never
    // sets it: its verdict always comes after the full second.
    bool returnOnEcho = false;
};

enum class CheckVerdict {
    Plug,   // the echo was heard; "Plug" was shown
    NoEcho, // nothing of the name's length came back; nothing was shown
    Failed, // an Exception ended the check; "Socket Error or UnPlug" was shown
};

struct CheckResult {
    CheckVerdict verdict = CheckVerdict::NoEcho;
    std::string error; // Failed: the exception's own message, which the message box leaves out
};

// Runs one check: name query, broadcast to port 4000, ten passes of 100 ms sleep and event
// processing, then "Plug" if the echo was heard; "Socket Error or UnPlug" when the broadcast (or
// anything after it) raises an Exception. On every way out, EchoHeard is cleared and LocalName
// wiped. Exceptions not derived from Exception pass out after that clean-up.
CheckResult RunLinkCheck(INameSource& names, IProbeSender& sender, IEventPump& pump, IMessageBox& messages,
                         const CheckOptions& options = {});
