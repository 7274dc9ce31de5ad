// Fuzz target: the binary layout reader, as a form reads its stored layout.
//
// The input is the form's layout resource. Every input must give either a form or an Exception:
// any other exception, a crash, a sanitizer report or a leak is a finding. A form that comes out
// must hold only its own components in its published fields, and must show and run its bound
// handlers on the recording backend.
#include "FuzzCheck.h"
#include "FuzzForm.h"

#include "forms/Application.h"
#include "forms/null/NullBackend.h"
#include "rtl/Exception.h"
#include "rtl/Resources.h"
#include "rtl/Stream.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

bool Owns(const TComponent& owner, const TComponent* component)
{
    const auto& owned = owner.Components();
    return std::find(owned.begin(), owned.end(), component) != owned.end();
}

void CheckMadeForm(fuzz::TForm1& form)
{
    for (const TComponent* component : form.Components())
        FUZZ_CHECK(component->Owner() == &form, "a component of the layout is owned by another");
    FUZZ_CHECK(!form.Button1 || Owns(form, form.Button1), "Button1 points outside the form");
    FUZZ_CHECK(!form.Beacon1 || Owns(form, form.Beacon1), "Beacon1 points outside the form");

    form.Show();
    if (form.Button1)
        form.Button1->Click();
    if (form.Beacon1 && form.Beacon1->OnUDPRead()) {
        TMemoryStream datagram;
        form.Beacon1->OnUDPRead()(form.Beacon1, &datagram, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A fresh recording backend each time: it keeps a record of every call it gets.
    Application->Initialize(std::make_unique<forms::NullBackend>());
    RegisterNamedResource("TFORM1", {data, size});
    std::unique_ptr<fuzz::TForm1> form;
    try {
        form = std::make_unique<fuzz::TForm1>(nullptr);
    } catch (const Exception&) {
        // Refused with a reason: what a damaged layout must give.
    }
    if (form)
        CheckMadeForm(*form); // nothing may raise once the form is made
    form.reset();
    Application->Shutdown();
    return 0;
}
