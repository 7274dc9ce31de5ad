#include "forms/Button.h"

#include "forms/Application.h"

TButton::TButton(TComponent* owner) : TControl(owner)
{
    SetBounds(0, 0, 75, 25);
}

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

void TButton::SetProperty(std::string_view name, const TValue& value, TComponent& root)
{
    if (name == "OnClick")
        OnClick = ResolveEvent<TNotifyEvent>(value, name, root);
    else
        TControl::SetProperty(name, value, root);
}

forms::Handle TButton::CreateNativeHandle(forms::Backend& backend, forms::Handle window)
{
    // Every press the window system delivers comes through here, whatever its path: mouse,
    // keyboard, accessibility action, a message sent to the native button. While a box is open
    // it starts nothing, as the box's modality promises.
    return backend.CreateButtonControl(window, Describe(), [this] {
        if (!Application->BoxOpen())
            Application->RunGuarded([this] { Click(); });
    });
}
