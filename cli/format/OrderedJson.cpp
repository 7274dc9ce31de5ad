#include "format/OrderedJson.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {
namespace {

// How many continuation bytes follow a lead byte, and the range the first of them must be in
// (overlong forms, surrogates and code points past U+10FFFF start outside it); 0 for a byte that
// cannot lead.
struct Lead {
    int continuations;
    uint8_t low, high;
};

Lead LeadOf(uint8_t b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return {1, 0x80, 0xBF};
    if (b == 0xE0)
        return {2, 0xA0, 0xBF};
    if (b == 0xED)
        return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {2, 0x80, 0xBF};
    if (b == 0xF0)
        return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {3, 0x80, 0xBF};
    if (b == 0xF4)
        return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// A finite double as the fewest significant digits that read back as the same double, laid out
// as JSON libraries commonly lay them out (and nlohmann's did): fixed from 1e-4 up to below 1e15,
// always with a '.' ("12.0"); otherwise "1.5e+20", "1e-05".
std::string DoubleText(double value)
{
    char text[40];
    for (int precision = 0; precision < 17; ++precision) { // 17 significant digits always do
        std::snprintf(text, sizeof text, "%.*e", precision, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    // text is "[-]d[.ddd]e±x": its digits, and where the decimal point goes among them.
    std::string out = text[0] == '-' ? "-" : "";
    const char* p = text + out.size();
    std::string digits;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits += *p;
    const int k = static_cast<int>(digits.size());
    const int n = std::atoi(p + 1) + 1; // the point's place after the first n digits
    if (digits == "0")
        return out + "0.0";
    if (k <= n && n <= 15)
        return out + digits + std::string(static_cast<size_t>(n - k), '0') + ".0";
    if (0 < n && n <= 15)
        return out + digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
    if (-4 < n && n <= 0)
        return out + "0." + std::string(static_cast<size_t>(-n), '0') + digits;
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%c%02d", n - 1 < 0 ? '-' : '+', std::abs(n - 1));
    return out + digits.substr(0, 1) + (k > 1 ? "." + digits.substr(1) : "") + exponent;
}

} // namespace

void AppendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            static const char hex[] = "0123456789abcdef";
            switch (b) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (b < 0x20) {
                    out += "\\u00";
                    out += hex[b >> 4];
                    out += hex[b & 0xF];
                } else {
                    out += static_cast<char>(b);
                }
            }
            ++i;
            continue;
        }
        // A sequence is written whole or not at all: one replacement for a byte that cannot lead,
        // for a sequence broken off (its breaking byte is then read afresh) and for one that the
        // text ends inside.
        const Lead lead = LeadOf(b);
        size_t n = 1; // the sequence's bytes that fit
        while (n <= static_cast<size_t>(lead.continuations) && i + n < size) {
            const auto c = static_cast<uint8_t>(text[i + n]);
            if (c < (n == 1 ? lead.low : 0x80) || c > (n == 1 ? lead.high : 0xBF))
                break;
            ++n;
        }
        if (lead.continuations > 0 && n == static_cast<size_t>(lead.continuations) + 1) {
            out.append(text, i, n);
        } else {
            out += kReplacement;
        }
        i += n;
    }
    out += '"';
}

OrderedJson::OrderedJson(const char* text) : OrderedJson(std::string(text)) {}

OrderedJson::OrderedJson(const std::string& text) : m_kind(Kind::Scalar)
{
    AppendJsonString(m_text, text);
}

OrderedJson::OrderedJson(double value) : m_kind(Kind::Scalar)
{
    if (!std::isfinite(value)) {
        m_text = "null";
        return;
    }
    m_text = DoubleText(value);
}

OrderedJson OrderedJson::object()
{
    OrderedJson o;
    o.m_kind = Kind::Object;
    return o;
}

OrderedJson OrderedJson::array()
{
    OrderedJson o;
    o.m_kind = Kind::Array;
    return o;
}

OrderedJson& OrderedJson::operator[](const std::string& key)
{
    if (m_kind == Kind::Null)
        m_kind = Kind::Object;
    for (auto& [name, value] : m_members)
        if (name == key)
            return value;
    m_members.emplace_back(key, OrderedJson());
    return m_members.back().second;
}

const OrderedJson& OrderedJson::operator[](const std::string& key) const
{
    static const OrderedJson null;
    for (const auto& [name, value] : m_members)
        if (name == key)
            return value;
    return null;
}

void OrderedJson::update(const OrderedJson& other)
{
    for (const auto& [name, value] : other.m_members)
        (*this)[name] = value;
}

void OrderedJson::push_back(OrderedJson value)
{
    if (m_kind == Kind::Null)
        m_kind = Kind::Array;
    m_elements.push_back(std::move(value));
}

std::string OrderedJson::Dump() const
{
    std::string out;
    DumpTo(out);
    return out;
}

void OrderedJson::DumpTo(std::string& out) const
{
    switch (m_kind) {
    case Kind::Null:
        out += "null";
        return;
    case Kind::Scalar:
        out += m_text;
        return;
    case Kind::Object: {
        out += '{';
        bool first = true;
        for (const auto& [name, value] : m_members) {
            if (!first)
                out += ',';
            first = false;
            AppendJsonString(out, name);
            out += ':';
            value.DumpTo(out);
        }
        out += '}';
        return;
    }
    case Kind::Array: {
        out += '[';
        bool first = true;
        for (const OrderedJson& value : m_elements) {
            if (!first)
                out += ',';
            first = false;
            value.DumpTo(out);
        }
        out += ']';
        return;
    }
    }
}

} // namespace cli
