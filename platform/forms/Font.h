#pragma once
// A control's font, set from the layout as dotted properties ("Font.Height", "Font.Style", ...).
#include "forms/FormsBackend.h"
#include "rtl/Value.h"

#include <functional>
#include <string>
#include <string_view>

class TFont {
public:
    int Charset() const { return m_spec.charset; }
    TColor Color() const { return m_spec.color; }
    int Height() const { return m_spec.height; }
    const std::string& Name() const { return m_spec.name; }
    TFontStyles Style() const { return m_spec.style; }

    void SetCharset(int charset);
    void SetColor(TColor color);
    void SetHeight(int height);
    void SetName(std::string name);
    void SetStyle(TFontStyles style);
    void Assign(const TFont& other);

    // Applies the stored sub-property `name` ("Charset", "Color", "Height", "Name", "Size",
    // "Style"); `fullName` ("Font.Height") is for messages. Returns false for an unknown
    // sub-property; raises EPropertyError for a value of the wrong kind or an unknown identifier
    // or set member.
    bool SetProperty(std::string_view name, const TValue& value, std::string_view fullName);

    const forms::FontSpec& Describe() const { return m_spec; }

    // Runs after every change, so the owning control can refresh itself.
    std::function<void()> OnChange;

private:
    void Changed();

    forms::FontSpec m_spec;
};

// A colour property's value: an identifier from the colour table or an integer.
TColor ColorValue(const TValue& value, std::string_view property);
