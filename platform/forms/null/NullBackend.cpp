/*
 * Stands in for a windowing system by recording what the core asks of it. Windows and buttons
 * become plain records whose addresses serve as handles, and most calls append a line to a shared
 * log. Tests play the user by finding a live control by name and running its stored callback,
 * while optional hooks run where a real backend would process events or wait.
 */
#include "forms/null/NullBackend.h"

#include "rtl/Exception.h"

namespace forms {

// Skips destroyed records, so a control created again under an old name is the one found.
NullBackend::Control* NullBackend::Find(const std::string& name)
{
    for (Control& c : m_controls)
        if (!c.destroyed && c.desc.name == name)
            return &c;
    return nullptr;
}

bool NullBackend::Click(const std::string& name)
{
    Control* c = Find(name);
    if (!c || c->isWindow)
        return false;
    c->callback();
    return true;
}

bool NullBackend::RequestClose(const std::string& name)
{
    Control* c = Find(name);
    if (!c || !c->isWindow)
        return false;
    c->callback();
    return true;
}

bool NullBackend::MoveToMonitor(const std::string& name, int ppi, const Bounds& outer)
{
    Control* c = Find(name);
    if (!c || !c->isWindow)
        return false;
    // The callback may be empty; the move still counts as done because the window exists.
    if (c->dpiChanged)
        c->dpiChanged(ppi, outer);
    return true;
}

int NullBackend::WakeUps() const
{
    std::lock_guard lock(m_wakeMutex);
    return m_wakeUps;
}

bool NullBackend::WaitForWakeUps(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_wakeMutex);
    // The count is a running total, so wake-ups that came before the call are included. False
    // means the timeout passed first.
    return m_wakeCv.wait_for(lock, timeout, [&] { return m_wakeUps >= count; });
}

// The handle is the record's address, so m_controls must not relocate its elements as it grows.
Handle NullBackend::Add(Control control)
{
    m_controls.push_back(std::move(control));
    return reinterpret_cast<Handle>(&m_controls.back());
}

Handle NullBackend::CreateFormWindow(const ControlSpec& desc, FormEvents events)
{
    calls.push_back("CreateFormWindow " + desc.name);
    return Add(Control{true, nullptr, desc, std::move(events.closeRequest), std::move(events.dpiChanged)});
}

int NullBackend::ScreenPixelsPerInch(Handle)
{
    return pixelsPerInch;
}

Handle NullBackend::CreateButtonControl(Handle window, const ControlSpec& desc, std::function<void()> onClick)
{
    calls.push_back("CreateButtonControl " + desc.name);
    return Add(Control{false, Of(window), desc, std::move(onClick), {}});
}

void NullBackend::UpdateControl(Handle control, const ControlSpec& desc)
{
    calls.push_back("UpdateControl " + desc.name);
    Of(control)->desc = desc;
}

void NullBackend::ShowWindowHandle(Handle window, bool visible)
{
    calls.push_back(std::string(visible ? "Show " : "Hide ") + Of(window)->desc.name);
    Of(window)->shown = visible;
}

void NullBackend::DestroyControl(Handle control)
{
    Control* c = Of(control);
    if (c->destroyed)
        throw Exception("NullBackend: " + c->desc.name + " destroyed twice");
    calls.push_back("DestroyControl " + c->desc.name);
    // The record is marked, not removed, so its handle still leads to it and a second destroy can
    // be detected.
    c->destroyed = true;
}

void NullBackend::ProcessPendingEvents()
{
    calls.push_back("ProcessPendingEvents");
    if (onProcessEvents)
        onProcessEvents();
}

void NullBackend::RunLoop()
{
    calls.push_back("RunLoop");
    if (quit)
        return;
    if (onRunLoop)
        onRunLoop();
    // Throwing turns a loop that nobody ends into a test failure instead of a hang.
    if (!quit)
        throw Exception("NullBackend: the event loop would wait forever (nothing called Quit)");
}

void NullBackend::Quit()
{
    calls.push_back("Quit");
    quit = true;
}

void NullBackend::ShowMessageBox(std::string_view text, std::string_view title, BoxKind kind)
{
    calls.push_back(std::string(kind == BoxKind::Error ? "ErrorBox " : "MessageBox ") + std::string(text));
    boxes.push_back(Box{std::string(text), std::string(title), kind});
    // Runs after the box is recorded and stands for the time it is open; returning from the hook
    // dismisses it.
    if (onMessageBox)
        onMessageBox(boxes.back());
}

void NullBackend::WakeMainThread()
{
    // May run on any thread, so it touches just the guarded counter and leaves the unguarded call
    // log alone.
    std::lock_guard lock(m_wakeMutex);
    ++m_wakeUps;
    m_wakeCv.notify_all();
}

void NullBackend::SetApplicationIcon(std::string_view resourceName)
{
    calls.push_back("SetApplicationIcon " + std::string(resourceName));
}

} // namespace forms
