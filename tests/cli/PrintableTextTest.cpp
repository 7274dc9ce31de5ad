/*
 * Gives byte strings to PrintableText and HexText and compares the results with fixed texts;
 * PrintableText's output is also checked character by character for printable ASCII.
 */
#include "format/PrintableText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    std::string bytes;
    std::string printable;
};

class PrintableText : public ::testing::TestWithParam<TextCase> {};

} // namespace

TEST_P(PrintableText, KeepsPrintableAsciiAndEscapesEveryOtherByte)
{
    const TextCase& c = GetParam();
    const std::string text = cli::PrintableText(c.bytes);
    EXPECT_EQ(text, c.printable);
    for (char ch : text)
        EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "byte " << static_cast<int>(static_cast<unsigned char>(ch));
}

// The explicit length keeps the leading zero byte, which would otherwise end the string at once.
// UTF-8 gets no special treatment: the two bytes of an accented letter are escaped one by one.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintableText,
    ::testing::Values(TextCase{"", ""}, TextCase{"BRAVO", "BRAVO"},
                      TextCase{"host name ~!\"'{}", "host name ~!\"'{}"},
                      TextCase{"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
                      TextCase{"a\\x1b", "a\\\\x1b"}, // a peer cannot fake an escape
                      TextCase{std::string("\0\n\r\t", 4), "\\x00\\x0a\\x0d\\x09"},
                      TextCase{"\x7f\x80\x9b\xff", "\\x7f\\x80\\x9b\\xff"},
                      TextCase{"caf\xc3\xa9", "caf\\xc3\\xa9"}));

TEST(HexText, GivesEveryByteAsTwoLowerCaseDigits)
{
    EXPECT_EQ(cli::HexText(""), "");
    EXPECT_EQ(cli::HexText(std::string("A\0\x1b\xff", 4)), "41001bff");
}
