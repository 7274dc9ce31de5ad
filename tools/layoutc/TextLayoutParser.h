#pragma once
// The text form of a layout:
//
//   object Form1: TForm1
//     Left = 192                  integers (also $FF), floats (1.5)
//     Caption = 'It''s' + #13#10  strings: quoted parts, #nnn character codes, joined by +
//     Color = clBtnFace           identifiers; True, False and nil are their own values
//     Font.Style = [fsBold]       sets
//     Bindings = <>               collections: < item Prop = 1 end item ... end >
//     Items = ( 1 'two' )         lists
//     Data = { 0A1B }             binary
//     object Button1: TButton     children ("inherited" and "inline" objects too,
//     end                          with an optional [position] after the class)
//   end
#include "LayoutObject.h"

#include <stdexcept>
#include <string_view>

// A mistake in the text, with the line it is on.
class LayoutSyntaxError : public std::runtime_error {
public:
    LayoutSyntaxError(int line, const std::string& message)
        : std::runtime_error("line " + std::to_string(line) + ": " + message), m_line(line), m_message(message)
    {
    }
    int Line() const { return m_line; }
    const std::string& Message() const { return m_message; }

private:
    int m_line;
    std::string m_message;
};

LayoutObject ParseTextLayout(std::string_view text);
