/*
 * Serialises a tree of layout objects into a byte vector, appending from front to back with no
 * going back to patch lengths. WriteBinaryLayout puts the signature first and hands the root to
 * Object, which writes the header, the properties and then the children by recursion.
 * WriteLayoutValue does the same for values, calling itself for list items and Properties for
 * collection items. Open-ended sequences are closed by a terminator, while strings and binary data
 * carry their length in front. Names or identifiers that are too long throw LayoutWriteError.
 */
#include "LayoutWriter.h"

#include "TextLayoutParser.h"
#include "forms/FormStream.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using formstream::ValueTag;

void Tag(std::vector<uint8_t>& out, ValueTag tag)
{
    out.push_back(static_cast<uint8_t>(tag));
}

void LittleEndian(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    // Lowest byte first: 0x1234 in two bytes gives 34 12. For a negative number converted to
    // uint64_t the low bytes are its two's complement, so -2 in one byte gives FE.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ShortString(std::vector<uint8_t>& out, const std::string& s)
{
    // The length has a single byte in front of the text, so 255 is the most it can state. The
    // check comes before anything is appended.
    if (s.size() > 255)
        throw LayoutWriteError("'" + s.substr(0, 40) + "...' is longer than 255 bytes");
    out.push_back(static_cast<uint8_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// 80-bit extended: 64-bit mantissa with explicit integer bit, then sign and 15-bit biased exponent.
void Extended(std::vector<uint8_t>& out, double d)
{
    // Zero keeps mantissa and exponent at 0 with only the sign bit, so -0.0 survives. For 1.0,
    // frexp gives 0.5 and exponent 1: the mantissa becomes 0x8000000000000000 and the exponent
    // field 1 - 1 + 16383 = 0x3FFF.
    uint64_t mantissa = 0;
    uint16_t signExponent = std::signbit(d) ? 0x8000 : 0;
    if (std::isnan(d)) {
        mantissa = 0xC000000000000000ull;
        signExponent |= 0x7FFF;
    } else if (std::isinf(d)) {
        mantissa = 0x8000000000000000ull;
        signExponent |= 0x7FFF;
    } else if (d != 0.0) {
        int exponent = 0;
        const double fraction = std::frexp(std::fabs(d), &exponent); // d = fraction * 2^exponent, fraction in [0.5, 1)
        // A fraction in [0.5, 1) lands in [2^63, 2^64), which fits 64 bits and always sets the top
        // one, the explicit integer bit. No precision is lost, as a double has only 53 significant
        // bits.
        mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
        signExponent |= static_cast<uint16_t>(exponent - 1 + 16383);
    }
    LittleEndian(out, mantissa, 8);
    LittleEndian(out, signExponent, 2);
}

void Properties(std::vector<uint8_t>& out, const std::vector<TPropertyValue>& properties)
{
    for (const TPropertyValue& p : properties) {
        ShortString(out, p.name);
        WriteLayoutValue(out, p.Value());
    }
    // A zero stands where the next name's length would be, so a property with an empty name would
    // read as the end of the list.
    out.push_back(0);
}

void Object(std::vector<uint8_t>& out, const LayoutObject& object)
{
    // An object without flags has no prefix byte at all. With kFlagChildPos the position comes
    // straight after the prefix, ahead of the class name.
    if (object.flags != 0) {
        out.push_back(static_cast<uint8_t>(formstream::kPrefixMarker | object.flags));
        if (object.flags & formstream::kFlagChildPos)
            WriteLayoutValue(out, TValue::Int(object.childPos));
    }
    if (object.className.size() > formstream::kMaxClassName)
        throw LayoutWriteError("the class name '" + object.className.substr(0, 40) + "...' is longer than " +
                               std::to_string(formstream::kMaxClassName) + " bytes");
    ShortString(out, object.className);
    ShortString(out, object.name);
    Properties(out, object.properties);
    for (const LayoutObject& child : object.children)
        Object(out, child);
    // Ends the list of children, even an empty one. A bare object of class TA is thus 2 'T' 'A' 0
    // 0 0: class, empty name, end of properties, end of children.
    out.push_back(0);
}

} // namespace

void WriteLayoutValue(std::vector<uint8_t>& out, const TValue& value)
{
    switch (value.kind) {
    case TValue::Kind::Integer: {
        const int64_t v = value.integer;
        // The ranges are tried from narrow to wide: 127 fits Int8, 128 goes to Int16 as 80 00.
        if (v >= std::numeric_limits<int8_t>::min() && v <= std::numeric_limits<int8_t>::max()) {
            Tag(out, ValueTag::Int8);
            LittleEndian(out, static_cast<uint64_t>(v), 1);
        } else if (v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max()) {
            Tag(out, ValueTag::Int16);
            LittleEndian(out, static_cast<uint64_t>(v), 2);
        } else if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
            Tag(out, ValueTag::Int32);
            LittleEndian(out, static_cast<uint64_t>(v), 4);
        } else {
            Tag(out, ValueTag::Int64);
            LittleEndian(out, static_cast<uint64_t>(v), 8);
        }
        break;
    }
    case TValue::Kind::Double:
        Tag(out, ValueTag::Extended);
        Extended(out, value.real);
        break;
    case TValue::Kind::String:
        // Only string values have a long form with a four-byte length. Identifiers and set members
        // go through ShortString and throw above 255 bytes.
        if (value.text.size() <= 255) {
            Tag(out, ValueTag::String);
            ShortString(out, value.text);
        } else {
            Tag(out, ValueTag::LString);
            LittleEndian(out, value.text.size(), 4);
            out.insert(out.end(), value.text.begin(), value.text.end());
        }
        break;
    case TValue::Kind::Ident:
        Tag(out, ValueTag::Ident);
        ShortString(out, value.text);
        break;
    case TValue::Kind::Boolean:
        Tag(out, value.boolean ? ValueTag::True : ValueTag::False);
        break;
    case TValue::Kind::Nil:
        Tag(out, ValueTag::Nil);
        break;
    case TValue::Kind::Set:
        Tag(out, ValueTag::Set);
        for (const std::string& member : value.set)
            ShortString(out, member);
        // An empty short string ends the set, so a member must not be empty.
        out.push_back(0);
        break;
    case TValue::Kind::List:
        Tag(out, ValueTag::List);
        for (const TValue& item : value.list)
            WriteLayoutValue(out, item);
        Tag(out, ValueTag::Null);
        break;
    case TValue::Kind::Collection:
        Tag(out, ValueTag::Collection);
        for (const TCollectionItemValue& item : value.items) {
            // Each item opens with a List tag and is closed by the zero from Properties; the Null
            // tag after the loop closes the collection itself.
            Tag(out, ValueTag::List);
            Properties(out, item.properties);
        }
        Tag(out, ValueTag::Null);
        break;
    case TValue::Kind::Binary:
        Tag(out, ValueTag::Binary);
        LittleEndian(out, value.binary.size(), 4);
        out.insert(out.end(), value.binary.begin(), value.binary.end());
        break;
    }
}

std::vector<uint8_t> WriteBinaryLayout(const LayoutObject& root)
{
    std::vector<uint8_t> out(std::begin(formstream::kSignature), std::end(formstream::kSignature));
    Object(out, root);
    return out;
}

std::vector<uint8_t> CompileTextLayout(std::string_view text)
{
    // Errors in the text surface as LayoutSyntaxError, names too long for the format as
    // LayoutWriteError.
    return WriteBinaryLayout(ParseTextLayout(text));
}
