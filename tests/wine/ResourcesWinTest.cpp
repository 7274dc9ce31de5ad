/*
 * Looks up named resources in the running program: one built into the executable, names that do
 * not exist, and bytes registered at run time.
 */
#include "rtl/Resources.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The bytes carry no terminator, so the length must come from the span.
std::string_view Text(std::span<const uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

TEST(ResourcesWin, FindsTheExecutablesRcDataByName)
{
    const auto bytes = FindNamedResource("SAMPLE");
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(Text(*bytes), "plugcheck sample resource\n");
}

TEST(ResourcesWin, ReportsAMissingResource)
{
    EXPECT_FALSE(FindNamedResource("NO_SUCH_RESOURCE").has_value());
    EXPECT_FALSE(FindNamedResource("").has_value());
}

TEST(ResourcesWin, RegisteredBytesComeBeforeTheModules)
{
    static const uint8_t kOwn[] = {'o', 'w', 'n'};
    RegisterNamedResource("SHADOWED", kOwn);
    // A span over the first byte alone: getting "o" back shows that the registered length is kept.
    RegisterNamedResource("REGISTERED_ONLY", std::span<const uint8_t>(kOwn, 1));
    EXPECT_EQ(Text(*FindNamedResource("SHADOWED")), "own");
    EXPECT_EQ(Text(*FindNamedResource("REGISTERED_ONLY")), "o");
    // The module's other resources are still found beside the registered ones.
    EXPECT_EQ(Text(*FindNamedResource("SAMPLE")), "plugcheck sample resource\n");
}
