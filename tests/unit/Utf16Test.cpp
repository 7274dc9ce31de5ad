/*
 * Runs UTF-16 code units through Utf16ToUtf8 and compares the bytes that come back. The rows sit
 * on the edges of the encoding: changes of length, the borders of the surrogate range and broken
 * pairs.
 */
#include "rtl/Utf16.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Utf16Case {
    const char* what;
    std::vector<uint16_t> units;
    std::string utf8;
};

// gtest finds this by argument-dependent lookup and names a failing row by its description.
void PrintTo(const Utf16Case& c, std::ostream* os)
{
    *os << c.what;
}

class Utf16Table : public ::testing::TestWithParam<Utf16Case> {};

// U+FFFD in UTF-8; a surrogate without its partner is expected to become one of these.
const std::string kFffd = "\xEF\xBF\xBD";

} // namespace

TEST_P(Utf16Table, GivesValidUtf8)
{
    EXPECT_EQ(Utf16ToUtf8(GetParam().units), GetParam().utf8);
}

// A pair by numbers: 0xD83D, 0xDE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16Table,
    ::testing::Values(
        Utf16Case{"empty", {}, ""}, Utf16Case{"ASCII", {'O', 'K'}, "OK"},
        Utf16Case{"two bytes", {0xE9}, "\xC3\xA9"}, Utf16Case{"three bytes", {0x20AC}, "\xE2\x82\xAC"},
        Utf16Case{"last before the surrogates", {0xD7FF}, "\xED\x9F\xBF"},
        Utf16Case{"first after the surrogates", {0xE000}, "\xEE\x80\x80"},
        Utf16Case{"a pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        Utf16Case{"the highest pair", {0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
        Utf16Case{"a high surrogate at the end", {'A', 0xD800}, "A" + kFffd},
        Utf16Case{"a high surrogate before a letter", {0xD800, 'A'}, kFffd + "A"},
        Utf16Case{"a low surrogate alone", {0xDC00}, kFffd},
        Utf16Case{"two high surrogates, then a low one", {0xD800, 0xD83D, 0xDE00}, kFffd + "\xF0\x9F\x98\x80"},
        Utf16Case{"a low surrogate before a high one", {0xDE00, 0xD83D}, kFffd + kFffd},
        Utf16Case{"a zero unit", {0, 'A'}, std::string("\0A", 2)}));
