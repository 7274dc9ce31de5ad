#pragma once
// A visible component: bounds, caption, colour and font, shown through a native handle that the
// backend creates when the window it sits on is first shown.
#include "forms/Font.h"
#include "forms/FormsBackend.h"
#include "rtl/Component.h"

#include <string>
#include <vector>

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override; // destroys the native handles, this control's children's first

    int Left() const { return m_spec.left; }
    int Top() const { return m_spec.top; }
    int Width() const { return m_spec.width; }
    int Height() const { return m_spec.height; }
    void SetBounds(int left, int top, int width, int height);
    // Scales position, size and font height by multiplier / divisor, rounded to the nearest
    // pixel, and every child's the same way: what the form library does to a layout stored at
    // one pixel density and shown at another. A child that follows its parent's font takes the
    // parent's scaled font, not a second scaling of its own.
    void ScaleBy(int multiplier, int divisor);

    const std::string& Caption() const { return m_spec.caption; }
    void SetCaption(std::string caption);
    // What the control is for, in a sentence; assistive technology reads it after the caption.
    const std::string& Hint() const { return m_spec.hint; }
    void SetHint(std::string hint);
    TColor Color() const { return m_spec.color; }
    void SetColor(TColor color);
    bool Visible() const { return m_spec.visible; }
    void SetVisible(bool visible);
    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int tabOrder) { m_tabOrder = tabOrder; }

    // Changing the font clears ParentFont; while ParentFont holds, the control follows its parent's font.
    TFont& Font() { return m_font; }
    const TFont& Font() const { return m_font; }
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool parentFont);

    // The control this one sits on (the layout reader sets it to the enclosing object).
    TControl* Parent() const { return m_parent; }
    void SetParent(TControl* parent);
    const std::vector<TControl*>& Controls() const { return m_controls; }

    forms::Handle Handle() const { return m_handle; }
    bool HandleAllocated() const { return m_handle != nullptr; }

    // Left, Top, Width, Height, Caption, Hint, Color, Visible, TabOrder, ParentFont, Font.*.
    void SetProperty(std::string_view name, const TValue& value, TComponent& root) override;

protected:
    // Creates the native handle for this control on `window`; windows pass nullptr.
    virtual forms::Handle CreateNativeHandle(forms::Backend& backend, forms::Handle window) = 0;
    // Creates this control's handle and then its children's, in the order they were parented.
    void CreateHandles(forms::Backend& backend, forms::Handle window);
    void DestroyHandles();
    // ScaleBy without this control's own position and size (a window whose new bounds the system
    // gives).
    void ScaleContents(int multiplier, int divisor);
    // What the backend needs to draw this control now.
    forms::ControlSpec Describe() const;

private:
    void Changed();
    void FontChanged();
    void ParentFontChanged();

    forms::ControlSpec m_spec;
    TFont m_font;
    bool m_parentFont = true;
    bool m_applyingParentFont = false;
    int m_tabOrder = -1;
    TControl* m_parent = nullptr;
    std::vector<TControl*> m_controls;
    forms::Handle m_handle = nullptr;
    forms::Backend* m_backend = nullptr; // the backend that made m_handle
};
