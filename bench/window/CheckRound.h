#pragma once
// Presses Button1 of the real window in host a, in-process, and times each press until its box
// is shown: with the link up (the box says "Plug") and with the cable out ("Socket Error or
// UnPlug"). Every box is dismissed at once, as a user would. With the link up each press is
// paired with one of a baseline: a bare Qt window whose button runs the same ten 100 ms passes
// and then shows a "Plug" box, the two taking turns to go first.
#include "Lab.h"

#include <optional>
#include <string>
#include <vector>

namespace bench {

// One entry per press; empty where the press did not give the expected box (then described in
// `unexpected`), so that pairs stay aligned and failures are counted.
struct CheckResult {
    std::vector<std::optional<double>> plugMs;     // press -> "Plug" shown
    std::vector<std::optional<double>> baselineMs; // the baseline's press -> its box
    std::vector<std::optional<double>> plugCpuMs;  // user + system time of the process during the press
    std::vector<std::optional<double>> unplugMs;   // press -> "Socket Error or UnPlug" shown, cable out
    std::vector<std::string> unexpected;           // any other outcome, described
};

// Needs Application initialised with the Qt backend.
CheckResult RunCheckRound(lab::Lab& lab, int presses);

} // namespace bench
