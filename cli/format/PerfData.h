#pragma once
// Performance data of the monitoring-plugin line, in the guidelines' form
// 'label'=value[UOM];[warn];[crit];[min];[max], made in one place.
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct PerfDatum {
    std::string label;
    double value = 0;
    std::string unit; // "s", "" for a count
    std::string warning, critical; // ranges as given, or ""
    std::optional<double> min, max;
};

// A number as the guidelines want it: digits and a point, no exponent, no trailing zeros.
std::string PerfNumber(double value);

// The data, separated by spaces; trailing empty fields are left out.
std::string PerfData(const std::vector<PerfDatum>& data);

} // namespace cli
