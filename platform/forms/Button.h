#pragma once
// A push button. OnClick runs on the UI thread for every press, except one that arrives while
// one of the program's boxes is open (Application->BoxOpen()); an exception that escapes it is
// shown in the application's error box and the program goes on.
#include "forms/Control.h"
#include "rtl/Properties.h"

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner); // 75 x 25, as a new button has always been

    TNotifyEvent OnClick;

    // Runs OnClick with this button as Sender, as a press does.
    virtual void Click();

    // The TControl properties and OnClick (bound to the root's published method).
    void SetProperty(std::string_view name, const TValue& value, TComponent& root) override;

protected:
    forms::Handle CreateNativeHandle(forms::Backend& backend, forms::Handle window) override;
};
