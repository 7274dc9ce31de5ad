/*
 * Parses a threshold range such as @0.1:0.5 and tests values against it. ParseThresholdRange takes
 * off a leading @, splits at the first colon and has ParseNumber check each side that holds a
 * number; a failure returns nullopt with the reason in why. Alerts then needs only the parsed
 * bounds and the @ flag.
 */
#include "format/ThresholdRange.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace cli {
namespace {

// A plain decimal number: digits, one point, an optional minus; no exponent, "inf" or "nan".
bool ParseNumber(const std::string& text, double& value)
{
    // This filter lets 1.2.3 and a lone minus through; strtod stops short on both, so the end
    // check below refuses them.
    if (text.empty() || text.find_first_not_of("-0123456789.") != std::string::npos ||
        text.find('-', 1) != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

} // namespace

bool ThresholdRange::Alerts(double value) const
{
    // Both bounds count as inside: 0.5 against 0:0.5 alerts only with @.
    const bool inside = (!start || value >= *start) && (!end || value <= *end);
    return alertInside ? inside : !inside;
}

std::optional<ThresholdRange> ParseThresholdRange(const std::string& text, std::string& why)
{
    ThresholdRange range;
    range.text = text;
    std::string rest = text;
    if (!rest.empty() && rest[0] == '@') {
        range.alertInside = true;
        rest.erase(0, 1);
    }
    const size_t colon = rest.find(':');
    const std::string startText = colon == std::string::npos ? "" : rest.substr(0, colon);
    const std::string endText = colon == std::string::npos ? rest : rest.substr(colon + 1);
    double value = 0;
    // Without a start the range begins at 0, so 0.5 means 0 to 0.5 and a negative value alerts
    // too; only ~ removes the lower bound.
    range.start = 0.0;
    if (startText == "~") {
        range.start.reset();
    } else if (!startText.empty()) {
        if (!ParseNumber(startText, value)) {
            why = "'" + startText + "' is not a number";
            return std::nullopt;
        }
        range.start = value;
    }
    if (!endText.empty()) {
        if (!ParseNumber(endText, value)) {
            why = "'" + endText + "' is not a number";
            return std::nullopt;
        }
        range.end = value;
    } else if (colon == std::string::npos) {
        // An empty end is an error only without a colon: 10: has no upper bound, while a lone @
        // ends here.
        why = "the range is empty";
        return std::nullopt;
    }
    if (range.start && range.end && *range.start > *range.end) {
        why = "its start is above its end";
        return std::nullopt;
    }
    return range;
}

} // namespace cli
