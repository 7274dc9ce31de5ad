#pragma once
// Presses Button1 of the real window in host a, in-process, and times each press until its box
// is shown: with the link up (the box says "Plug") and with the cable out ("Socket Error or
// UnPlug"). Every box is dismissed at once, as a user would.
#include "Lab.h"

#include <string>
#include <vector>

namespace bench {

struct CheckResult {
    std::vector<double> plugSeconds;    // press -> "Plug" shown
    std::vector<double> unplugMs;       // press -> "Socket Error or UnPlug" shown, cable out
    std::vector<std::string> unexpected; // any other outcome, described
};

// Needs Application initialised with the Qt backend.
CheckResult RunCheckRound(lab::Lab& lab, int presses);

} // namespace bench
