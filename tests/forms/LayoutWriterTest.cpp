/*
 * Pins down the binary layout format byte by byte from the writing side. Text goes through
 * ParseTextLayout to a LayoutObject, and its values through WriteLayoutValue to bytes;
 * CompileTextLayout takes a whole layout from text to stream. The failure tests separate text that
 * does not parse, which reports a line, from names that cannot be stored. The nesting limits have
 * to agree with what the reader accepts.
 */
#include "LayoutWriter.h"

#include "TextLayoutParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The writer appends to `out`; starting from an empty vector leaves just the tag and the value,
// with no signature or property name.
Bytes Encode(const TValue& value)
{
    Bytes out;
    WriteLayoutValue(out, value);
    return out;
}

// The encoding of the value in `text` (one property "P = <value>" of an otherwise empty object).
Bytes EncodeText(const std::string& valueText)
{
    const LayoutObject object = ParseTextLayout("object A: TA\n  P = " + valueText + "\nend\n");
    EXPECT_EQ(object.properties.size(), 1u);
    return Encode(object.properties.at(0).Value());
}

// Adds neither a length nor a terminator, so the caller puts the tag and the length in `head`.
Bytes Str(std::initializer_list<uint8_t> head, const std::string& text)
{
    Bytes b(head);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

struct Golden {
    const char* text;
    Bytes bytes;
};

} // namespace

TEST(LayoutWriter, EncodesValuesAsTheFormatDoes)
{
    // Integers take the narrowest signed width that holds them, low byte first: 127 fits one byte,
    // 128 needs two. $FFFF is 65535 and takes four, because FF FF in two bytes would read back as
    // -1. Reals are 80-bit with an explicit leading one: 1.5 has mantissa C0 00... and exponent
    // 3FFF, and the sign bit turns -2.0's exponent 4000 into C000. In a collection, 01 opens each
    // item, one 00 ends its properties and the last 00 ends the collection.
    const std::vector<Golden> cases{
        {"0", {0x02, 0x00}},
        {"104", {0x02, 0x68}},
        {"-11", {0x02, 0xF5}},
        {"127", {0x02, 0x7F}},
        {"128", {0x03, 0x80, 0x00}},
        {"-129", {0x03, 0x7F, 0xFF}},
        {"192", {0x03, 0xC0, 0x00}},
        {"70000", {0x04, 0x70, 0x11, 0x01, 0x00}},
        {"$FFFF", {0x04, 0xFF, 0xFF, 0x00, 0x00}},
        {"-16777201", {0x04, 0x0F, 0x00, 0x00, 0xFF}},
        {"1099511627776", {0x13, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"1.5", {0x05, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F}},
        {"-2.0", {0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
        {"clBtnFace", Str({0x07, 9}, "clBtnFace")},
        {"'Form1'", Str({0x06, 5}, "Form1")},
        {"''", {0x06, 0x00}},
        {"'It''s'#13#10 + 'x'", Str({0x06, 7}, "It's\r\nx")},
        {"False", {0x08}},
        {"True", {0x09}},
        {"nil", {0x0D}},
        {"[]", {0x0B, 0x00}},
        {"[fsBold, fsItalic]", {0x0B, 6, 'f', 's', 'B', 'o', 'l', 'd', 8, 'f', 's', 'I', 't', 'a', 'l', 'i', 'c', 0x00}},
        {"<>", {0x0E, 0x00}},
        {"<\n item\n Port = 4000\n end>", {0x0E, 0x01, 4, 'P', 'o', 'r', 't', 0x03, 0xA0, 0x0F, 0x00, 0x00}},
        {"( 1 'a' )", {0x01, 0x02, 0x01, 0x06, 0x01, 'a', 0x00}},
        {"{ 0A1b FF }", {0x0A, 3, 0, 0, 0, 0x0A, 0x1B, 0xFF}},
    };
    for (const Golden& c : cases)
        EXPECT_EQ(EncodeText(c.text), c.bytes) << c.text;
}

TEST(LayoutWriter, WritesStringsLongerThan255BytesAsLongStrings)
{
    const std::string text(300, 'x');
    const Bytes bytes = Encode(TValue::Str(text));
    ASSERT_EQ(bytes.size(), 1u + 4u + 300u);
    EXPECT_EQ(bytes[0], 0x0C);
    // The length is a 32-bit number, low byte first: 300 is 0x012C, so 2C and then 01.
    EXPECT_EQ(bytes[1], 300 & 0xFF);
    EXPECT_EQ(bytes[2], 300 >> 8);
}

TEST(LayoutWriter, WritesObjectsWithClassThenNameThenEndMarkers)
{
    // The text gives the name before the class, the stream the reverse. The position [2] is stored
    // after the prefix as an ordinary integer value, tag 02 and then 2.
    const Bytes bytes = CompileTextLayout("object A: TB\n  X = 1\n  object C: TD\n  end\n  inherited E: TF [2]\n  end\nend\n");
    const Bytes expected{'T', 'P', 'F', '0',
                         2, 'T', 'B', 1, 'A',           // class, name
                         1, 'X', 0x02, 0x01, 0x00,      // X = 1, end of properties
                         2, 'T', 'D', 1, 'C', 0x00, 0x00, // child C: no properties, no children
                         0xF3, 0x02, 0x02,              // prefix: inherited + child position 2
                         2, 'T', 'F', 1, 'E', 0x00, 0x00,
                         0x00};                         // end of A's children
    EXPECT_EQ(bytes, expected);
}

TEST(LayoutWriter, AcceptsAnUnnamedObjectAndKeywordsInAnyCase)
{
    // A missing name is written as length 0, not left out, so the reader can still find where the
    // properties start. The CR LF line ends must not leak into a name or value.
    const Bytes bytes = CompileTextLayout("OBJECT TB\r\n  X = TRUE\r\nEND\r\n");
    EXPECT_EQ(bytes, (Bytes{'T', 'P', 'F', '0', 2, 'T', 'B', 0, 1, 'X', 0x09, 0x00, 0x00}));
}

// Text nested `levels` deep: lists in a property value, or objects in objects.
std::string NestedLists(int levels)
{
    // The innermost list is empty, so `levels` counts lists only.
    return "object A: TA\n  P = " + std::string(levels, '(') + std::string(levels, ')') + "\nend\n";
}

// One `end` more than `levels`, for the outer object A.
std::string NestedObjects(int levels)
{
    std::string text = "object A: TA\n";
    for (int i = 0; i < levels; ++i)
        text += "object B: TB\n";
    for (int i = 0; i <= levels; ++i)
        text += "end\n";
    return text;
}

TEST(LayoutWriter, ReportsSyntaxErrorsWithTheirLine)
{
    struct Case {
        std::string text;
        int line;
        const char* says;
    };
    const std::vector<Case> cases{
        {"object A: TA\n  Left 1\nend\n", 2, "expected '='"},
        {"object A: TA\n  Caption = 'open\nend\n", 2, "not closed"},
        {"object A: TA\n  Left = 1\n", 3, "no 'end'"},
        {"object A: TA\n  Caption = #300\nend\n", 2, "#300"},
        {"object A: TA\nend\nend\n", 3, "after the last 'end'"},
        {"thing A: TA\nend\n", 1, "expected 'object'"},
        {"object A: TA\n  S = [a b]\nend\n", 2, "expected ','"},
        {"object A: TA\n  D = { 0A1 }\nend\n", 2, "odd number"},
        {"object A: TA\n  L = 99999999999999999999\nend\n", 2, "not a number"},
        {"object A: TA\n  C = < thing >\nend\n", 2, "expected 'item'"},
        // Deeper than the reader reads (found by fuzzing: layoutc wrote them, the program refused
        // them; the deepest overflowed layoutc's stack).
        {NestedLists(66), 2, "values nested more than 64 deep"},
        {NestedLists(100000), 2, "values nested more than 64 deep"},
        {NestedObjects(65), 66, "objects nested more than 64 deep"},
    };
    for (const Case& c : cases) {
        try {
            ParseTextLayout(c.text);
            // The text is cut to 80 characters because one case holds 200000 brackets.
            ADD_FAILURE() << "no error for: " << c.text.substr(0, 80);
        } catch (const LayoutSyntaxError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.text.substr(0, 80);
            EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(LayoutWriter, RefusesNamesTheStreamCannotHold)
{
    // A name has a single length byte, so 256 characters cannot be written. In the last case T and
    // 239 more letters make 240, which is 0xF0.
    const std::vector<std::string> cases{
        "object A: TA\n  " + std::string(256, 'P') + " = 1\nend\n",
        "object " + std::string(256, 'A') + ": TA\nend\n",
        "object A: TA\n  S = [" + std::string(256, 's') + "]\nend\n",
        // A class name's length byte of 0xF0 or more reads as an object prefix (found by fuzzing).
        "object A: TA\n  object B: T" + std::string(239, 'x') + "\n  end\nend\n",
    };
    for (const std::string& text : cases)
        EXPECT_THROW(CompileTextLayout(text), LayoutWriteError) << text.substr(0, 60);
    // The longest class name that still works: T and 238 letters make 239, or 0xEF, one below the
    // prefix range.
    EXPECT_NO_THROW(CompileTextLayout("object A: T" + std::string(238, 'x') + "\nend\n"));
}
