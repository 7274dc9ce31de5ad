/*
 * Turns the identifiers a stored layout uses for colours, character sets and font styles into the
 * values the rest of the forms code works with. Two constant tables feed one shared linear search,
 * and the two public lookups differ just in the table they pass. Font styles need no table,
 * because each recognised name sets a flag in the set itself. Matching is exact and case-sensitive
 * throughout, and an unknown name is reported through the return value, so the caller decides
 * whether it is an error.
 */
#include "forms/Graphics.h"

#include <array>
#include <utility>

namespace {

using ColorName = std::pair<std::string_view, TColor>;

// The standard colours (0x00BBGGRR) and the system colours by their Windows index.
constexpr std::array kColors{
    ColorName{"clBlack", 0x000000},
    ColorName{"clMaroon", 0x000080},
    ColorName{"clGreen", 0x008000},
    ColorName{"clOlive", 0x008080},
    ColorName{"clNavy", 0x800000},
    ColorName{"clPurple", 0x800080},
    ColorName{"clTeal", 0x808000},
    ColorName{"clGray", 0x808080},
    ColorName{"clSilver", 0xC0C0C0},
    ColorName{"clRed", 0x0000FF},
    ColorName{"clLime", 0x00FF00},
    ColorName{"clYellow", 0x00FFFF},
    ColorName{"clBlue", 0xFF0000},
    ColorName{"clFuchsia", 0xFF00FF},
    ColorName{"clAqua", 0xFFFF00},
    ColorName{"clWhite", 0xFFFFFF},
    ColorName{"clNone", clNone},
    ColorName{"clDefault", clDefault},
    ColorName{"clScrollBar", SystemColor(0)},
    ColorName{"clBackground", SystemColor(1)},
    ColorName{"clActiveCaption", SystemColor(2)},
    ColorName{"clInactiveCaption", SystemColor(3)},
    ColorName{"clMenu", SystemColor(4)},
    ColorName{"clWindow", SystemColor(5)},
    ColorName{"clWindowFrame", SystemColor(6)},
    ColorName{"clMenuText", SystemColor(7)},
    ColorName{"clWindowText", SystemColor(8)},
    ColorName{"clCaptionText", SystemColor(9)},
    ColorName{"clActiveBorder", SystemColor(10)},
    ColorName{"clInactiveBorder", SystemColor(11)},
    ColorName{"clAppWorkSpace", SystemColor(12)},
    ColorName{"clHighlight", SystemColor(13)},
    ColorName{"clHighlightText", SystemColor(14)},
    ColorName{"clBtnFace", SystemColor(15)},
    ColorName{"clBtnShadow", SystemColor(16)},
    ColorName{"clGrayText", SystemColor(17)},
    ColorName{"clBtnText", SystemColor(18)},
    ColorName{"clInactiveCaptionText", SystemColor(19)},
    ColorName{"clBtnHighlight", SystemColor(20)},
    ColorName{"cl3DDkShadow", SystemColor(21)},
    ColorName{"cl3DLight", SystemColor(22)},
    ColorName{"clInfoText", SystemColor(23)},
    ColorName{"clInfoBk", SystemColor(24)},
};

using CharsetName = std::pair<std::string_view, int>;

// The numbers have gaps (2 is followed by 77), so a value cannot be worked out from its position
// and each entry carries its own.
constexpr std::array kCharsets{
    CharsetName{"ANSI_CHARSET", 0},
    CharsetName{"DEFAULT_CHARSET", 1},
    CharsetName{"SYMBOL_CHARSET", 2},
    CharsetName{"MAC_CHARSET", 77},
    CharsetName{"SHIFTJIS_CHARSET", 128},
    CharsetName{"HANGEUL_CHARSET", 129},
    CharsetName{"JOHAB_CHARSET", 130},
    CharsetName{"GB2312_CHARSET", 134},
    CharsetName{"CHINESEBIG5_CHARSET", 136},
    CharsetName{"GREEK_CHARSET", 161},
    CharsetName{"TURKISH_CHARSET", 162},
    CharsetName{"VIETNAMESE_CHARSET", 163},
    CharsetName{"HEBREW_CHARSET", 177},
    CharsetName{"ARABIC_CHARSET", 178},
    CharsetName{"BALTIC_CHARSET", 186},
    CharsetName{"RUSSIAN_CHARSET", 204},
    CharsetName{"THAI_CHARSET", 222},
    CharsetName{"EASTEUROPE_CHARSET", 238},
    CharsetName{"OEM_CHARSET", 255},
};

// Returns a copy of the value paired with the first equal name. decltype on the member gives its
// declared type without the const of the table, so a colour table yields optional<TColor>.
template <class Table>
auto Lookup(const Table& table, std::string_view ident) -> std::optional<decltype(table[0].second)>
{
    for (const auto& [name, value] : table)
        if (name == ident)
            return value;
    return std::nullopt;
}

} // namespace

// An empty result differs from black: "clBlack" gives an optional holding 0, while "clblack" gives
// nullopt. Test has_value(), not the number.
std::optional<TColor> ColorFromIdent(std::string_view ident)
{
    return Lookup(kColors, ident);
}

// ANSI_CHARSET is 0, so here too the number alone cannot signal an unknown name.
std::optional<int> CharsetFromIdent(std::string_view ident)
{
    return Lookup(kCharsets, ident);
}

// Adds to the set without clearing anything: "fsBold" then "fsItalic" leaves both on, and a
// repeated name changes nothing. An unknown name leaves the flags as they were.
bool TFontStyles::Include(std::string_view ident)
{
    if (ident == "fsBold")
        bold = true;
    else if (ident == "fsItalic")
        italic = true;
    else if (ident == "fsUnderline")
        underline = true;
    else if (ident == "fsStrikeOut")
        strikeOut = true;
    else
        return false;
    return true;
}
