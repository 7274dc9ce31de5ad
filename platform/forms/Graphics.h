#pragma once
// Colours, font styles and character sets as the stored layout names them.
//
// A TColor is either an RGB value 0x00BBGGRR or a system colour: 0xFF000000 | index, where index
// is the Windows system-colour number (COLOR_BTNFACE = 15, ...), so clBtnFace is 0xFF00000F, which
// a layout that stores it as a number writes as -16777201. The older spelling 0x80000000 | index
// is read as the same system colour. Each backend resolves system colours to its own palette, so
// clBtnFace is the button face of whatever desktop the program runs on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using TColor = int32_t;

constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | static_cast<uint32_t>(index)); }
constexpr bool IsSystemColor(TColor c)
{
    const uint32_t high = static_cast<uint32_t>(c) & 0xFF000000u;
    return high == 0xFF000000u || high == 0x80000000u;
}
constexpr int SystemColorIndex(TColor c) { return static_cast<int>(static_cast<uint32_t>(c) & 0xFFu); }

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clBtnText = SystemColor(18);

// The colour an identifier such as "clBtnFace" or "clRed" stands for.
std::optional<TColor> ColorFromIdent(std::string_view ident);

// Character sets: "DEFAULT_CHARSET" -> 1, "ANSI_CHARSET" -> 0, ... (the Windows numbers).
std::optional<int> CharsetFromIdent(std::string_view ident);

// Font styles as a small set. The stored layout names members fsBold, fsItalic, fsUnderline,
// fsStrikeOut.
struct TFontStyles {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool operator==(const TFontStyles&) const = default;
    // Adds the member named `ident`; false when there is no such member.
    bool Include(std::string_view ident);
};
