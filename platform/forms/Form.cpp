#include "forms/Form.h"

#include "forms/Application.h"
#include "forms/Button.h"
#include "forms/LayoutReader.h"
#include "rtl/ClassRegistry.h"
#include "rtl/Exception.h"

#include <algorithm>
#include <cctype>

namespace {

// The controls a stored layout may create by class name. They are registered here, beside the
// form that reads layouts, rather than in their own files: a program that only names a control
// in its layout might otherwise never link that file (and its registration) in.
const RegisterComponent<TButton> g_button("TButton");

} // namespace

TForm::TForm(TComponent* owner) : TControl(owner)
{
    SetBounds(0, 0, 320, 240);
}

TForm::~TForm()
{
    if (Application)
        Application->FormDestroyed(this);
}

void TForm::Show()
{
    forms::Backend* backend = Application ? Application->Backend() : nullptr;
    if (!backend)
        throw Exception("Cannot show form '" + Name() + "': the application is not initialised");
    if (!HandleAllocated()) {
        // Made at the stored sizes, then scaled before it is shown: only the window knows which
        // monitor it is on.
        CreateHandles(*backend, nullptr);
        if (m_scaled)
            ScaleTo(backend->ScreenPixelsPerInch(Handle()));
    }
    backend->ShowWindowHandle(Handle(), true);
}

void TForm::Hide()
{
    if (HandleAllocated())
        Application->Backend()->ShowWindowHandle(Handle(), false);
}

void TForm::Close()
{
    // Closing the main form ends the program: the loop ends, and the form goes in the shutdown
    // that follows, its components (the UDP endpoint, and with it the port) before its window.
    // It is not hidden first: a hide can wait on the window manager (Wine waits up to 2 s where
    // none answers), and the port would be held that long after the user closed the window.
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    Hide();
}

void TForm::SetProperty(std::string_view name, const TValue& value, TComponent& root)
{
    if (name == "OldCreateOrder")
        m_oldCreateOrder = BooleanValue(value, name);
    else if (name == "Scaled")
        m_scaled = BooleanValue(value, name);
    else if (name == "PixelsPerInch")
        m_pixelsPerInch = static_cast<int>(IntegerValue(value, name, 1, 10000));
    else if (name == "TextHeight")
        m_textHeight = static_cast<int>(IntegerValue(value, name, 0, 32767));
    else
        TControl::SetProperty(name, value, root);
}

const std::any* TForm::FindMethod(std::string_view name) const
{
    for (const auto& [methodName, handler] : m_methods)
        if (methodName == name)
            return &handler;
    return nullptr;
}

bool TForm::BindField(std::string_view name, TComponent* child)
{
    for (const Field& field : m_fields)
        if (field.name == name) {
            field.bind(child);
            return true;
        }
    return false;
}

forms::Handle TForm::CreateNativeHandle(forms::Backend& backend, forms::Handle)
{
    forms::FormEvents events;
    events.closeRequest = [this] { Application->RunGuarded([this] { Close(); }); };
    events.dpiChanged = [this](int pixelsPerInch, const forms::Bounds& outer) {
        Application->RunGuarded([&] { DpiChanged(pixelsPerInch, outer); });
    };
    return backend.CreateFormWindow(Describe(), std::move(events));
}

void TForm::ScaleTo(int pixelsPerInch)
{
    if (pixelsPerInch <= 0 || pixelsPerInch == m_pixelsPerInch)
        return;
    ScaleBy(pixelsPerInch, m_pixelsPerInch);
    m_pixelsPerInch = pixelsPerInch;
}

void TForm::DpiChanged(int pixelsPerInch, const forms::Bounds& outer)
{
    if (!m_scaled || pixelsPerInch <= 0)
        return;
    if (pixelsPerInch != m_pixelsPerInch) {
        ScaleContents(pixelsPerInch, m_pixelsPerInch);
        m_pixelsPerInch = pixelsPerInch;
    }
    SetBounds(outer.left, outer.top, outer.width, outer.height);
}

void TForm::ReadOwnLayout(const std::string& className)
{
    std::string resource = className;
    std::transform(resource.begin(), resource.end(), resource.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    ReadLayoutResource(resource, *this, className);
    for (const Field& field : m_fields)
        if (!field.isBound())
            throw EReadError("Error reading " + Name() + ": the layout has no component " + field.name +
                             " for the published field of that name");
}
