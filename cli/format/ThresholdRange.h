#pragma once
// A threshold range in the monitoring-plugin syntax: "10" (alert outside 0..10), "10:" (below
// 10), "~:10" (above 10), "10:20" (outside 10..20), "@10:20" (inside 10..20, ends included).
#include <optional>
#include <string>

namespace cli {

struct ThresholdRange {
    std::string text; // as given: it goes into the performance data unchanged
    std::optional<double> start; // none: minus infinity (~)
    std::optional<double> end;   // none: infinity
    bool alertInside = false;    // '@'

    // Whether `value` is one to alert on.
    bool Alerts(double value) const;
};

// The range `text` describes, or none with `why` set.
std::optional<ThresholdRange> ParseThresholdRange(const std::string& text, std::string& why);

} // namespace cli
