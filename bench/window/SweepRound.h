#pragma once
// Floods at set rates: at each rate host b sends datagrams of random sizes to the real window in
// host a, whose UI first idles for a second (the largest gap between ticks of a 10 ms timer) and
// then runs checks back to back while the flood goes on. Says how much of each flood reached
// OnUDPRead and how the checks ended.
#include "Lab.h"

#include <vector>

namespace bench {

struct SweepRun {
    long rate = 0;            // datagrams per second asked for; 0: full speed
    long sent = 0;
    long handled = 0;         // flood datagrams that reached OnUDPRead (the checks' own echoes not counted)
    double sentPerSecond = 0;
    int checks = 0;
    int plug = 0;
    int silent = 0;           // no box: the echo was dropped with the flood
    int wrong = 0;            // any other box, or more than one
    double timerGapMs = 0;    // largest gap between ticks of a 10 ms UI timer in the idle second
};

// Needs Application initialised with the Qt backend.
std::vector<SweepRun> RunSweep(lab::Lab& lab, const std::vector<long>& rates, int checksPerRate);

} // namespace bench
