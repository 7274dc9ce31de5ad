#pragma once
// A top-level window built from its stored layout.
//
// How a form class gets its layout. The form library has always read the layout inside the base
// class's constructor. In C++ that cannot work: while TForm's constructor runs, virtual calls do
// not reach the derived class, and the derived class's member initialisers run afterwards (a
// `TButton* Button1 = nullptr;` would wipe what the reader stored). So the derived constructor
// reads the layout as its first statement, when the object is complete:
//
//   // Unit1.h
//   class TForm1 : public TForm {
//   public: // published: the layout binds these by name
//       TButton* Button1 = nullptr;
//       void Button1Click(TObject* Sender);
//       explicit TForm1(TComponent* Owner);
//   };
//
//   // Unit1.cpp
//   const TPublished<TForm1> kPublished{"TForm1", {
//       {"Button1", &TForm1::Button1},
//       {"Button1Click", &TForm1::Button1Click},
//   }};
//
//   TForm1::TForm1(TComponent* Owner) : TForm(Owner)
//   {
//       LoadLayout(kPublished); // resource "TFORM1": components created, stored values applied
//       ... Button1 exists here with its stored caption, OnClick is bound ...
//   }
//
// When LoadLayout raises, the exception leaves the constructor and the half-made form is destroyed
// safely with the components made so far. A published field that the layout leaves empty (no
// component of that name) raises EReadError naming it, so no field is ever used unset.
#include "forms/Control.h"
#include "forms/Published.h"

#include <any>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TForm : public TControl {
public:
    explicit TForm(TComponent* owner); // 0, 0, 320 x 240, clBtnFace, "MS Sans Serif" -11
    ~TForm() override;

    // Creates the window (once) and shows it with its controls.
    void Show();
    void Hide();
    // What the window's close button does: hides the form; closing the main form ends Run.
    void Close();

    bool OldCreateOrder() const { return m_oldCreateOrder; }
    // The pixel density the form's sizes are at: the stored one until the form is scaled.
    int PixelsPerInch() const { return m_pixelsPerInch; }
    int TextHeight() const { return m_textHeight; }
    // Whether the form follows the monitor's pixel density (true unless the layout says not).
    // When it is first shown on a monitor whose density differs from PixelsPerInch, the form and
    // its controls are scaled to it (ScaleBy: positions, sizes, font heights); when its window
    // moves to a monitor of another density, the controls and fonts are scaled again and the
    // window takes the bounds the system suggests. At the stored density nothing changes.
    bool Scaled() const { return m_scaled; }

    // The TControl properties and OldCreateOrder, PixelsPerInch, Scaled, TextHeight (the last
    // stored, not used).
    void SetProperty(std::string_view name, const TValue& value, TComponent& root) override;
    const std::any* FindMethod(std::string_view name) const override;
    bool BindField(std::string_view name, TComponent* child) override;

protected:
    // Reads the layout resource named after the table's class in capitals, binding the table's
    // fields and handlers. Call it first thing in the derived constructor.
    template <class Form>
    void LoadLayout(const TPublished<Form>& published)
    {
        Form& self = static_cast<Form&>(*this);
        m_fields.clear();
        m_methods.clear();
        for (const auto& member : published.Members()) {
            if (member.bind)
                m_fields.push_back({member.name, [&self, bind = member.bind](TComponent* c) { bind(self, c); },
                                    [&self, isBound = member.isBound] { return isBound(self); }});
            else
                m_methods.emplace_back(member.name, member.handler(self));
        }
        ReadOwnLayout(published.ClassName());
    }

    forms::Handle CreateNativeHandle(forms::Backend& backend, forms::Handle window) override;

private:
    void ReadOwnLayout(const std::string& className);
    void ScaleTo(int pixelsPerInch);
    void DpiChanged(int pixelsPerInch, const forms::Bounds& outer);

    bool m_oldCreateOrder = false;
    bool m_scaled = true;
    int m_pixelsPerInch = 96;
    int m_textHeight = 13;
    struct Field {
        std::string name;
        std::function<void(TComponent*)> bind;
        std::function<bool()> isBound;
    };
    std::vector<Field> m_fields;
    std::vector<std::pair<std::string, std::any>> m_methods;
};
