/*
 * Runs a table of byte strings through cli::PrintableText and compares each result with the exact
 * text expected. Readable UTF-8 must pass unchanged, while controls, direction marks, line
 * separators and invalid bytes must come out as \xNN, one escape per byte. A second check,
 * ValidWithoutControls, looks at the result without knowing the expected text, so a mistake in the
 * table cannot hide a control character. HexText has a small test of its own.
 */
#include "format/PrintableText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    const char* what;
    std::string bytes;
    std::string printable;
};

class PrintableText : public ::testing::TestWithParam<TextCase> {};

// Whether `text` is valid UTF-8 and holds no C0 control, DEL or C1 control.
bool ValidWithoutControls(const std::string& text)
{
    // Read as unsigned bytes: where char is signed, 0x80 and above would be negative and count as
    // below 0x20.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t at = 0; at < text.size();) {
        const size_t length = cli::Utf8SequenceLength(bytes, text.size(), at);
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8, so C2 9B is refused and C2 A0, the
        // no-break space, passes. Reading bytes[at + 1] stays inside the text because a non-zero
        // length for lead byte C2 means that its second byte is there. Direction marks are not
        // looked for here; only the table covers them.
        if (length == 0 || bytes[at] < 0x20 || bytes[at] == 0x7f || (bytes[at] == 0xc2 && bytes[at + 1] < 0xa0))
            return false;
        at += length;
    }
    return true;
}

const std::string kCyrillic = "\xd0\x9f\xd0\xbe\xd0\xb4\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87\xd0\xb5\xd0\xbd\xd0\xb8\xd0\xb5 "
                              "\xd0\xbf\xd0\xbe \xd0\xbb\xd0\xbe\xd0\xba\xd0\xb0\xd0\xbb\xd1\x8c\xd0\xbd\xd0\xbe\xd0\xb9 "
                              "\xd1\x81\xd0\xb5\xd1\x82\xd0\xb8"; // Подключение по локальной сети

} // namespace

TEST_P(PrintableText, KeepsValidTextAndEscapesWhatCouldMoveOrHideIt)
{
    const TextCase& c = GetParam();
    const std::string text = cli::PrintableText(c.bytes);
    EXPECT_EQ(text, c.printable) << c.what;
    EXPECT_TRUE(ValidWithoutControls(text)) << c.what;
}

// Some literals are split, as in "\xc2\x9b" "2J", because a hex escape takes in all hex digits
// that follow and would swallow the 2. A backslash in the input is doubled, which keeps a real
// ESC, written \x1b, apart from the four typed characters \x1b, written \\x1b.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintableText,
    ::testing::Values(
        TextCase{"empty", "", ""}, TextCase{"ASCII", "BRAVO", "BRAVO"},
        TextCase{"punctuation", "host name ~!\"'{}", "host name ~!\"'{}"},
        TextCase{"a colour sequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        TextCase{"a backslash", "a\\x1b", "a\\\\x1b"}, // a peer cannot fake an escape
        TextCase{"C0", std::string("\0\n\r\t", 4), "\\x00\\x0a\\x0d\\x09"},
        TextCase{"DEL", "a\x7f", "a\\x7f"},
        TextCase{"C1 (CSI, NEL) as UTF-8", "\xc2\x9b" "2J\xc2\x85", "\\xc2\\x9b" "2J\\xc2\\x85"},
        TextCase{"Latin-1 bytes, C1 among them", "\x9b\xe9\xff", "\\x9b\\xe9\\xff"},
        TextCase{"UTF-8 accents", "caf\xc3\xa9", "caf\xc3\xa9"},
        TextCase{"a Cyrillic adapter name", kCyrillic, kCyrillic},
        TextCase{"no-break space and emoji", "a\xc2\xa0" "b\xf0\x9f\x94\x8c", "a\xc2\xa0" "b\xf0\x9f\x94\x8c"},
        TextCase{"right-to-left override", "abc\xe2\x80\xae" "fdp.exe", "abc\\xe2\\x80\\xae" "fdp.exe"},
        TextCase{"isolates and marks", "\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
                 "\\xe2\\x81\\xa6\\xe2\\x81\\xa9\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
        TextCase{"embeddings and pop", "\xe2\x80\xaa\xe2\x80\xac", "\\xe2\\x80\\xaa\\xe2\\x80\\xac"},
        TextCase{"line separator", "a\xe2\x80\xa8" "b", "a\\xe2\\x80\\xa8" "b"},
        TextCase{"a lone continuation byte", "a\x80" "b", "a\\x80" "b"},
        TextCase{"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        TextCase{"an overlong three-byte form", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        TextCase{"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        TextCase{"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        TextCase{"a sequence cut short", "\xd0\x9f\xe2\x82", "\xd0\x9f\\xe2\\x82"},
        TextCase{"a lead byte before ASCII", "\xd0" "A", "\\xd0" "A"}));

TEST(HexText, GivesEveryByteAsTwoLowerCaseDigits)
{
    EXPECT_EQ(cli::HexText(""), "");
    // The length of 4 carries the text past its NUL. 00 shows that small values are padded, and ff
    // that a high byte is not sign-extended.
    EXPECT_EQ(cli::HexText(std::string("A\0\x1b\xff", 4)), "41001bff");
}
