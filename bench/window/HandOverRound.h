#pragma once
// One round of the hand-over measurements inside a lab: host b first keeps quiet for a while,
// then sends timed datagrams one at a time, then floods. The receiver on host a is either the
// program's own window (OnUDPRead of Form1->Beacon1 on the UI thread, Qt event loop idle) or the
// baseline: a plain thread in a poll() + recvmsg() loop on a socket bound the same way.
#include "Lab.h"

#include <vector>

namespace bench {

struct RoundSettings {
    long timed = 2000;       // timed datagrams, one at a time
    long flood = 200000;     // datagrams in the flood
    int quietMs = 2000;      // the quiet spell before (UI timer without traffic)
};

struct RoundResult {
    std::vector<double> latencyUs; // send -> handler, per timed datagram
    long lost = 0;                 // timed datagrams never handled
    long floodHandled = 0;
    double floodPerSecond = 0;     // handled / (last handled - first handled)
    double timerGapQuietMs = 0;    // largest gap between ticks of a 10 ms UI timer, quiet spell
    double timerGapFloodMs = 0;    // the same during the flood (window only)
};

// Needs Application initialised with the Qt backend; runs the event loop until the round ends.
RoundResult RunWindowRound(lab::Lab& lab, const RoundSettings& settings);
RoundResult RunRawRound(lab::Lab& lab, const RoundSettings& settings);

} // namespace bench
