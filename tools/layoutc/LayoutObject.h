#pragma once
// One object of a layout, as the text form spells it and the binary form stores it.
#include "rtl/Value.h"

#include <cstdint>
#include <string>
#include <vector>

struct LayoutObject {
    std::string className;
    std::string name;                    // may be empty
    uint8_t flags = 0;                   // formstream::kFlagInherited / kFlagInline / kFlagChildPos
    int64_t childPos = 0;                // with kFlagChildPos
    std::vector<TPropertyValue> properties; // in the order written
    std::vector<LayoutObject> children;
};
