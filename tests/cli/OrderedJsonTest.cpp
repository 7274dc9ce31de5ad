/*
 * Checks the bytes that OrderedJson writes, mostly by giving one value to it and to
 * nlohmann::ordered_json and comparing Dump() with Reference(). Text, integers, a table of chosen
 * doubles and a nested object must match byte for byte. Random doubles may differ from the
 * library, but only by having fewer digits, so they are held to rules instead of to its bytes. The
 * last test reads members and elements back through iteration and a const reference.
 */
#include "format/OrderedJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace cli {
namespace {

// The reports were written by nlohmann::ordered_json before, and scripts read them: each value
// must come out as the same bytes that it wrote.
std::string Reference(const nlohmann::ordered_json& value)
{
    // Indent -1 writes everything on one line, and false for ensure_ascii leaves valid UTF-8
    // unescaped. With the replace handler, invalid bytes become U+FFFD; the default handler would
    // throw on them and end the test.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(OrderedJsonTest, TextIsWrittenAsTheLibraryWroteIt)
{
    // The broken sequences sit at the edges of what UTF-8 permits: ED 9F BF is U+D7FF and valid,
    // ED A0 80 would be the first surrogate; F4 8F BF BF is U+10FFFF and valid, F4 90 80 80 lies
    // just past it. Others stop early or go on with an ASCII byte, which shows how many bytes one
    // replacement character swallows. The string with a NUL needs its length of 8, or it would end
    // after "nul".
    const std::string cases[] = {
        "", "plain", "quote \" and backslash \\ and slash /", "\b\f\n\r\t", std::string("nul\0byte", 8),
        "\x01\x1f\x7f", "Подключение", "日本語", "\xF0\x9F\x98\x80 emoji",
        "\x80", "\xBF\xBF", "\xC0\xAF", "\xC1\x80", "\xC2", "\xC2\x41", "\xE0\x80\x80", "\xE0\xA0",
        "\xE0\xA0\x41", "\xED\xA0\x80", "\xED\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xF0\x90\x80", "\xF4\x90\x80\x80",
        "\xF4\x8F\xBF\xBF", "\xF5\x80\x80\x80", "\xFE\xFF", "a\xE2\x82", "\xE2\x82\xAC\xE2", "\xC3\xA9\xC3",
        "\xE2\x28\xA1", "\xF0\x28\x8C\x28",
    };
    for (const std::string& text : cases)
        EXPECT_EQ(OrderedJson(text).Dump(), Reference(text)) << "text of " << text.size() << " bytes";
}

TEST(OrderedJsonTest, RandomBytesAreWrittenAsTheLibraryWroteThem)
{
    std::mt19937 random(20270103); // a fixed seed: a failure shows again
    // Bytes drawn mostly from the ones that make and break UTF-8 sequences.
    const uint8_t pool[] = {0x00, 0x0a, 0x1f, 0x22, 0x41, 0x5c, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf,
                            0xc0, 0xc2, 0xdf, 0xe0, 0xe1, 0xed, 0xef, 0xf0, 0xf1, 0xf4, 0xf5, 0xff};
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 11, so sequences are often cut off by the end of the text, and the
        // empty text comes up too.
        std::string text(random() % 12, '\0');
        // One byte in four is drawn from all 256 values, the others from the pool.
        for (char& c : text)
            c = static_cast<char>(random() % 4 == 0 ? random() % 256 : pool[random() % sizeof pool]);
        ASSERT_EQ(OrderedJson(text).Dump(), Reference(text)) << "round " << round;
    }
}

TEST(OrderedJsonTest, NumbersAreWrittenAsTheLibraryWroteThem)
{
    // Infinity and NaN have no JSON form; the library writes null for them, so that is what is
    // expected here.
    const double doubles[] = {0.0, -0.0, 1.0, 0.1, 0.5, 1.5, 12.0, 1001.235, 0.001, 0.0001, 0.00001, 123456789012345.0,
                              1234567890123456.0, 1e21, 1e-7, 3.141592653589793, 2.0 / 3, 86400.0, 999999.999,
                              std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double d : doubles)
        EXPECT_EQ(OrderedJson(d).Dump(), Reference(d)) << d;
    // The largest uint64_t: kept as a signed number it would come out as -1, and kept as a double
    // it would lose its last digits.
    EXPECT_EQ(OrderedJson(uint64_t{18446744073709551615u}).Dump(), Reference(uint64_t{18446744073709551615u}));
    EXPECT_EQ(OrderedJson(-3).Dump(), Reference(-3));
    EXPECT_EQ(OrderedJson(uint16_t{4000}).Dump(), Reference(uint16_t{4000}));
    EXPECT_EQ(OrderedJson(true).Dump(), "true");
    EXPECT_EQ(OrderedJson(false).Dump(), "false");
    EXPECT_EQ(OrderedJson(nullptr).Dump(), "null");
}

TEST(OrderedJsonTest, ADoubleIsItsFewestDigitsInTheLibrarysLayout)
{
    // The expected text is spelled out because the library's own output is not always the
    // shortest. The pairs mark where the notation changes: 1e14 still has 15 digits before the
    // point and stays fixed, 1e15 turns to 1e+15; 0.0001 stays fixed, 0.00001 turns to 1e-05.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.457288, "0.457288"}, // the library wrote "0.45728799999999997"
        {12.0, "12.0"},         {1001.235, "1001.235"}, {0.0001, "0.0001"}, {0.00001, "1e-05"},
        {1e15, "1e+15"},        {1e14, "100000000000000.0"}, {1.5e300, "1.5e+300"}, {-2.5, "-2.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrderedJson(c.value).Dump(), c.text);
}

TEST(OrderedJsonTest, AnyDoubleIsItsShortestTextThatReadsBackTheSame)
{
    // Any double, also one that a peer sent (a census's interval): the library's digits are not
    // always the fewest ("53.196041858248996" for 53.196041858249); these are, they read back as
    // the same double, and fixed or exponent notation is chosen as it chose.
    std::mt19937_64 random(20270103);
    for (int round = 0; round < 50000; ++round) {
        double d;
        // Random bits can form an infinity or NaN, which have no digits to compare and do not read
        // back from JSON, so such draws are repeated.
        do {
            const uint64_t bits = random();
            std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        const std::string ours = OrderedJson(d).Dump(), theirs = Reference(d);
        ASSERT_EQ(std::strtod(ours.c_str(), nullptr), d) << ours;
        // Counts the digits of the mantissa from the first that is not zero, leaving out sign,
        // point and exponent: "0.00032" counts 2, "1.5e+300" also 2. A zero added for layout, as
        // in "12.0", does count, but the same layout adds it on both sides.
        const auto digits = [](const std::string& text) {
            const std::string mantissa = text.substr(0, text.find('e'));
            // A mantissa of zeros alone finds nothing here, and the loop then starts at its end
            // and counts 0.
            const size_t first = mantissa.find_first_not_of("-0.");
            size_t count = 0;
            for (size_t i = first == std::string::npos ? mantissa.size() : first; i < mantissa.size(); ++i)
                count += mantissa[i] != '.';
            return count;
        };
        ASSERT_LE(digits(ours), digits(theirs)) << ours << " against " << theirs;
        ASSERT_EQ(ours.find('e') == std::string::npos, theirs.find('e') == std::string::npos) << ours << " against " << theirs;
    }
}

TEST(OrderedJsonTest, ObjectsKeepTheOrderKeysWereFirstSetIn)
{
    OrderedJson o = OrderedJson::object();
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    o["type"] = "check";
    r["type"] = "check";
    o["b"] = 1;
    r["b"] = 1;
    o["a"] = nullptr;
    r["a"] = nullptr;
    o["b"] = "again"; // keeps its place
    r["b"] = "again";
    OrderedJson other = OrderedJson::object();
    other["a"] = 2.5;
    other["z"] = OrderedJson::array();
    other["z"].push_back(OrderedJson::object());
    other["z"].push_back("x");
    // The outer braces hold pairs that begin with a string, so the library makes an object of
    // them; the inner ones begin with an object and become an array.
    nlohmann::ordered_json referenceOther = {{"a", 2.5}, {"z", {nlohmann::ordered_json::object(), "x"}}};
    // The update overwrites "a" where it stands and appends "z", so the order becomes type, b, a,
    // z.
    o.update(other);
    r.update(referenceOther);
    o["\"key\n\""] = OrderedJson::array();
    r["\"key\n\""] = nlohmann::ordered_json::array();
    EXPECT_EQ(o.Dump(), Reference(r));
    // Asked only after the comparison: indexing a non-const object is also how keys are added, so
    // an earlier read could leave a "missing" in o that r lacks.
    EXPECT_EQ(o["missing"].Dump(), "null");
    EXPECT_EQ(OrderedJson::object().Dump(), "{}");
}

TEST(OrderedJsonTest, ReadsBackItsMembersAndElements)
{
    // Starts without a type: the first key makes it an object, and push_back makes "links" an
    // array.
    OrderedJson o;
    o["links"].push_back(1);
    o["links"].push_back(2);
    o["name"] = "eth0";
    std::string keys, elements;
    for (const auto& [key, value] : o.items())
        keys += key + ";";
    for (const OrderedJson& e : o["links"])
        elements += e.Dump() + ";";
    EXPECT_EQ(keys, "links;name;");
    EXPECT_EQ(elements, "1;2;");
    // The const reference selects the const operator[], which the lines above do not reach.
    const OrderedJson& constant = o;
    EXPECT_EQ(constant["name"].Dump(), "\"eth0\"");
}

} // namespace
} // namespace cli
