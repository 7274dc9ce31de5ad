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
// length of LocalName and that length is not zero.
void RecogniseEcho(TStream& data);

// Runs one check: name query, broadcast to port 4000, ten passes of 100 ms sleep and event
// processing, then "Plug" if the echo was heard; "Socket Error or UnPlug" when the broadcast (or
// anything after it) raises an Exception. On every way out, EchoHeard is cleared and LocalName
// wiped. Exceptions not derived from Exception pass out after that clean-up.
void RunLinkCheck(INameSource& names, IProbeSender& sender, IEventPump& pump, IMessageBox& messages);
