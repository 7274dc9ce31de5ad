/*
 * Builds the performance data of a monitoring-plugin line: PerfData joins the data with spaces and
 * passes each value, minimum and maximum through PerfNumber.
 */
#include "format/PerfData.h"

#include "format/PrintableText.h"

#include <cstdio>

namespace cli {

std::string PerfNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string number = text;
    // For a finite value the format always writes a point, so the stripping stops there at the
    // latest: 120.000000 becomes 120. and then 120.
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.')
        number.pop_back();
    return number == "-0" ? "0" : number;
}

std::string PerfData(const std::vector<PerfDatum>& data)
{
    std::string text;
    for (const PerfDatum& d : data) {
        std::string label;
        for (char c : PrintableText(d.label)) // a name holds what its owner typed
            label += c == '\'' ? std::string("''") : std::string(1, c); // a quote inside is doubled
        std::string fields[] = {d.warning, d.critical, d.min ? PerfNumber(*d.min) : "", d.max ? PerfNumber(*d.max) : ""};
        std::string datum = "'" + label + "'=" + PerfNumber(d.value) + d.unit;
        size_t last = 4;
        // With only a minimum of 0 set, last stops at 3 and the datum ends in ;;;0.
        while (last > 0 && fields[last - 1].empty())
            --last;
        for (size_t i = 0; i < last; ++i)
            datum += ";" + fields[i];
        text += (text.empty() ? "" : " ") + datum;
    }
    return text;
}

} // namespace cli
