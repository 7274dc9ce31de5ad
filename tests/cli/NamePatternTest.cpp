// The shell-style patterns of -I, one matcher on every platform: the cases where matchers go
// wrong (a '*' that must give back what it took, brackets with ranges, negation, ']' first, an
// escape, a '[' left open).
#include "NamePattern.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fnmatch.h>

#include <cstdint>
#include <string>
#endif

namespace {

struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* os)
{
    *os << "'" << c.pattern << "' on '" << c.name << "'";
}

class NamePatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NamePatterns, MatchTheWholeName)
{
    EXPECT_EQ(cli::MatchesNamePattern(GetParam().pattern, GetParam().name), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NamePatterns,
    ::testing::Values(PatternCase{"en*", "enp3s0", true}, PatternCase{"en*", "en", true}, PatternCase{"en*", "eth0", false},
                      PatternCase{"en*", "xen0", false}, PatternCase{"*", "", true}, PatternCase{"*", "lo", true},
                      PatternCase{"eth?", "eth0", true}, PatternCase{"eth?", "eth10", false}, PatternCase{"eth?", "eth", false},
                      PatternCase{"e*0", "eno1np0", true}, PatternCase{"e*0", "eno1", false},
                      // A '*' gives back what it took until the rest matches.
                      PatternCase{"*s0", "enp3s0s0", true}, PatternCase{"*a*b", "xaxxab", true}, PatternCase{"*a*b", "xaxxa", false},
                      PatternCase{"**", "eth0", true}, PatternCase{"e**h0", "eth0", true},
                      PatternCase{"eth[0-2]", "eth1", true}, PatternCase{"eth[0-2]", "eth3", false},
                      PatternCase{"eth[!0-2]", "eth3", true}, PatternCase{"eth[^0-2]", "eth1", false},
                      PatternCase{"[ew]*", "wlan0", true}, PatternCase{"[ew]*", "lo", false},
                      PatternCase{"[]x]", "]", true}, PatternCase{"[!]]", "]", false}, PatternCase{"[a-]", "-", true},
                      PatternCase{"br\\*", "br*", true}, PatternCase{"br\\*", "br0", false}, PatternCase{"a\\?", "a?", true},
                      PatternCase{"[\\]]", "]", true},
                      PatternCase{"eth[0", "eth[0", true}, PatternCase{"eth[0", "eth0", false},
                      PatternCase{"Ethernet*", "Ethernet 2", true}, PatternCase{"ethernet*", "Ethernet 2", false},
                      PatternCase{"eth0", "eth0", true}, PatternCase{"eth0", "eth00", false}, PatternCase{"", "", true},
                      PatternCase{"", "x", false}, PatternCase{"x*", "", false}));

TEST(NamePattern, ANameWithoutWildcardsIsNoPattern)
{
    EXPECT_FALSE(cli::IsNamePattern("eth0"));
    EXPECT_FALSE(cli::IsNamePattern("@route"));
    EXPECT_FALSE(cli::IsNamePattern("Ethernet 2"));
    for (const char* p : {"en*", "eth?", "eth[01]", "br\\0"})
        EXPECT_TRUE(cli::IsNamePattern(p)) << p;
}

TEST(NamePattern, ALongNameAgainstManyStarsEnds)
{
    // Each '*' may go back only to the last one: the cost stays pattern times name.
    const std::string name(4000, 'a');
    EXPECT_FALSE(cli::MatchesNamePattern("*a*a*a*a*a*a*a*a*b", name));
    EXPECT_TRUE(cli::MatchesNamePattern("*a*a*a*a*a*a*a*a*", name));
}

#ifndef _WIN32
// Linux's own fnmatch(3), without flags, as the reference for what a shell pattern means: short
// patterns and names over the characters that matter, from a fixed seed. Left out: a pattern
// that ends in a lone '\\' and character classes ([[:alpha:]]), which POSIX leaves open or
// names never need.
TEST(NamePattern, AgreesWithFnmatch)
{
    static const char kPatternBytes[] = "ab-*?[]!^\\";
    static const char kNameBytes[] = "ab-*?[]!^\\c";
    uint32_t state = 12345;
    auto next = [&](uint32_t below) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % below;
    };
    int compared = 0;
    for (int i = 0; i < 40000; ++i) {
        std::string pattern, name;
        for (uint32_t n = next(7); n > 0; --n)
            pattern += kPatternBytes[next(sizeof kPatternBytes - 1)];
        for (uint32_t n = next(6); n > 0; --n)
            name += kNameBytes[next(sizeof kNameBytes - 1)];
        size_t slashes = 0;
        for (size_t at = pattern.size(); at > 0 && pattern[at - 1] == '\\'; --at)
            ++slashes;
        if (slashes % 2 == 1)
            continue;
        ++compared;
        const bool expected = ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
        ASSERT_EQ(cli::MatchesNamePattern(pattern, name), expected) << "'" << pattern << "' on '" << name << "'";
    }
    EXPECT_GT(compared, 30000);
}
#endif

} // namespace
