/*
 * Keeps a control's state in m_spec and m_font and pushes it to the native handle through Changed,
 * which does nothing until a handle exists. Parents and children point at each other; SetParent
 * keeps both sides in step, and handles are created from the parent down and destroyed from the
 * children up. Font changes arrive through the font's OnChange callback, go to the backend and
 * pass on to the children that follow this font.
 */
#include "forms/Control.h"

#include "rtl/Properties.h"

#include <algorithm>
#include <cstdint>

namespace {

// value * multiplier / divisor, rounded to the nearest integer, halves away from zero (as
// Windows' MulDiv rounds). The divisor is positive.
int MulDiv(int value, int multiplier, int divisor)
{
    // 64-bit arithmetic keeps the product from overflowing. Doubling everything lets half a
    // divisor be added exactly before the division truncates toward zero: 75 * 144 / 96 is 112.5,
    // computed as (21600 + 96) / 192 = 113, and -11 gives (-3168 - 96) / 192 = -17.
    const int64_t product = int64_t{value} * multiplier;
    const int64_t half = product < 0 ? -int64_t{divisor} : int64_t{divisor};
    return static_cast<int>((2 * product + half) / (2 * int64_t{divisor}));
}

} // namespace

TControl::TControl(TComponent* owner) : TComponent(owner)
{
    m_font.OnChange = [this] { FontChanged(); };
}

TControl::~TControl()
{
    // Runs while m_controls is still filled, so the children's handles go before this one.
    DestroyHandles();
    // Children may outlive this part of the object (their owner frees them later); cut them loose.
    for (TControl* child : m_controls)
        child->m_parent = nullptr;
    m_controls.clear();
    SetParent(nullptr);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    m_spec.left = left;
    m_spec.top = top;
    m_spec.width = width;
    m_spec.height = height;
    Changed();
}

void TControl::ScaleBy(int multiplier, int divisor)
{
    SetBounds(MulDiv(Left(), multiplier, divisor), MulDiv(Top(), multiplier, divisor),
              MulDiv(Width(), multiplier, divisor), MulDiv(Height(), multiplier, divisor));
    ScaleContents(multiplier, divisor);
}

void TControl::ScaleContents(int multiplier, int divisor)
{
    // A following child already took the scaled height when its parent's SetHeight ran
    // FontChanged. Scaled by 144 / 96, a parent's -11 becomes -17; scaling the child again would
    // make it -26.
    if (!m_parentFont || !m_parent) // the children that follow this font follow it scaled
        m_font.SetHeight(MulDiv(m_font.Height(), multiplier, divisor));
    for (TControl* child : m_controls)
        child->ScaleBy(multiplier, divisor);
}

void TControl::SetCaption(std::string caption)
{
    m_spec.caption = std::move(caption);
    Changed();
}

void TControl::SetHint(std::string hint)
{
    m_spec.hint = std::move(hint);
    Changed();
}

void TControl::SetColor(TColor color)
{
    m_spec.color = color;
    Changed();
}

void TControl::SetVisible(bool visible)
{
    m_spec.visible = visible;
    Changed();
}

void TControl::SetParentFont(bool parentFont)
{
    m_parentFont = parentFont;
    if (m_parentFont && m_parent)
        ParentFontChanged();
}

void TControl::SetParent(TControl* parent)
{
    if (m_parent == parent)
        return;
    if (m_parent) {
        auto& siblings = m_parent->m_controls;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    m_parent = parent;
    if (m_parent) {
        m_parent->m_controls.push_back(this);
        if (m_parentFont)
            ParentFontChanged();
        // A control joining a parent that already has its handle gets one now; otherwise it waits
        // for the parent's CreateHandles.
        if (m_parent->m_handle && !m_handle)
            CreateHandles(*m_parent->m_backend, m_parent->m_handle);
    }
}

void TControl::SetProperty(std::string_view name, const TValue& value, TComponent& root)
{
    // A lambda, so the range check runs only for the four bounds properties.
    auto coordinate = [&] { return static_cast<int>(IntegerValue(value, name, -32768, 32767)); };
    if (name == "Left")
        SetBounds(coordinate(), Top(), Width(), Height());
    else if (name == "Top")
        SetBounds(Left(), coordinate(), Width(), Height());
    else if (name == "Width")
        SetBounds(Left(), Top(), coordinate(), Height());
    else if (name == "Height")
        SetBounds(Left(), Top(), Width(), coordinate());
    else if (name == "Caption")
        SetCaption(StringValue(value, name));
    else if (name == "Hint")
        SetHint(StringValue(value, name));
    else if (name == "Color")
        SetColor(ColorValue(value, name));
    else if (name == "Visible")
        SetVisible(BooleanValue(value, name));
    else if (name == "TabOrder")
        SetTabOrder(static_cast<int>(IntegerValue(value, name, -1, 32767)));
    else if (name == "ParentFont")
        SetParentFont(BooleanValue(value, name));
    else if (name.starts_with("Font.")) {
        if (!m_font.SetProperty(name.substr(5), value, name))
            UnknownProperty(name);
    } else
        TComponent::SetProperty(name, value, root);
}

void TControl::CreateHandles(forms::Backend& backend, forms::Handle window)
{
    if (!m_handle) {
        m_handle = CreateNativeHandle(backend, window);
        m_backend = &backend;
    }
    for (TControl* child : m_controls)
        if (!child->m_handle)
            child->CreateHandles(backend, m_handle);
}

void TControl::DestroyHandles()
{
    for (TControl* child : m_controls)
        child->DestroyHandles();
    if (m_handle) {
        m_backend->DestroyControl(m_handle);
        m_handle = nullptr;
        m_backend = nullptr;
    }
}

forms::ControlSpec TControl::Describe() const
{
    forms::ControlSpec desc = m_spec;
    desc.name = Name();
    desc.font = m_font.Describe();
    return desc;
}

void TControl::Changed()
{
    if (m_handle)
        m_backend->UpdateControl(m_handle, Describe());
}

void TControl::FontChanged()
{
    // A change that does not come from ParentFontChanged is the control's own, so it stops
    // following.
    if (!m_applyingParentFont)
        m_parentFont = false;
    Changed();
    for (TControl* child : m_controls)
        if (child->m_parentFont)
            child->ParentFontChanged();
}

void TControl::ParentFontChanged()
{
    // Assign calls FontChanged before it returns, so the flag must be set around it or the control
    // would stop following its parent.
    m_applyingParentFont = true;
    m_font.Assign(m_parent->m_font);
    m_applyingParentFont = false;
}
