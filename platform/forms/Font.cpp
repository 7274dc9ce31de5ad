/*
 * Turns stored layout values into font settings and colours. SetProperty checks a value's kind and
 * range, converts it and hands it to the matching setter; each setter stores into m_spec and then
 * runs OnChange through Changed, even when the value is the same as before. A rejected value
 * raises before the setter is reached, so the font keeps its old state.
 */
#include "forms/Font.h"

#include "rtl/Properties.h"

#include <climits>

namespace {

// Font.Size is in points at the layout's 96 pixels per inch; the height is what backends use.
// Sizes are 1..32767 points, so 4/3 of one, rounded to the nearest (never a tie), fits an int.
int HeightFromPoints(int64_t points)
{
    // Adding 36, half of 72, makes the truncating division round to nearest: 8 points give (768 +
    // 36) / 72 = 11, stored as -11.
    return -static_cast<int>((points * 96 + 36) / 72);
}

} // namespace

TColor ColorValue(const TValue& value, std::string_view property)
{
    if (value.kind == TValue::Kind::Ident) {
        if (auto color = ColorFromIdent(value.text))
            return *color;
        throw EPropertyError("Property '" + std::string(property) + "': '" + value.text + "' is not a colour");
    }
    return static_cast<TColor>(IntegerValue(value, property, INT32_MIN, INT32_MAX));
}

void TFont::SetCharset(int charset)
{
    m_spec.charset = charset;
    Changed();
}

void TFont::SetColor(TColor color)
{
    m_spec.color = color;
    Changed();
}

void TFont::SetHeight(int height)
{
    m_spec.height = height;
    Changed();
}

void TFont::SetName(std::string name)
{
    m_spec.name = std::move(name);
    Changed();
}

void TFont::SetStyle(TFontStyles style)
{
    m_spec.style = style;
    Changed();
}

void TFont::Assign(const TFont& other)
{
    // Copies the settings only; OnChange stays with its own font, and one call reports the whole
    // change.
    m_spec = other.m_spec;
    Changed();
}

bool TFont::SetProperty(std::string_view name, const TValue& value, std::string_view fullName)
{
    if (name == "Charset") {
        if (value.kind == TValue::Kind::Ident) {
            auto charset = CharsetFromIdent(value.text);
            if (!charset)
                throw EPropertyError("Property '" + std::string(fullName) + "': '" + value.text +
                                     "' is not a character set");
            SetCharset(*charset);
        } else {
            SetCharset(static_cast<int>(IntegerValue(value, fullName, 0, 255)));
        }
    } else if (name == "Color") {
        SetColor(ColorValue(value, fullName));
    } else if (name == "Height") {
        SetHeight(static_cast<int>(IntegerValue(value, fullName, -32768, 32767)));
    } else if (name == "Size") {
        SetHeight(HeightFromPoints(IntegerValue(value, fullName, 1, 32767)));
    } else if (name == "Name") {
        SetName(StringValue(value, fullName));
    } else if (name == "Style") {
        if (value.kind != TValue::Kind::Set)
            throw EPropertyError("Property '" + std::string(fullName) + "' needs a set, not " + KindName(value.kind));
        // Collected in a local set first, so an unknown member leaves the font untouched and a
        // valid list causes a single OnChange.
        TFontStyles style;
        for (const std::string& member : value.set)
            if (!style.Include(member))
                throw EPropertyError("Property '" + std::string(fullName) + "': '" + member +
                                     "' is not a font style");
        SetStyle(style);
    } else {
        return false;
    }
    return true;
}

void TFont::Changed()
{
    // A font without an owner has no callback, and calling an empty std::function would throw.
    if (OnChange)
        OnChange();
}
