#pragma once
// A windowing backend with no windows: it records what the core asks of it and lets tests play
// the user (press a button, close a window, do something while a box is "open"). Builds and runs
// anywhere, with no display.
#include "forms/FormsBackend.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace forms {

class NullBackend : public Backend {
public:
    struct Control {
        bool isWindow = false;
        Control* window = nullptr; // buttons: the window they sit on
        ControlSpec desc;
        std::function<void()> callback; // click or close request
        FormEvents::DpiChanged dpiChanged; // windows only
        bool shown = false;
        bool destroyed = false;
    };
    struct Box {
        std::string text;
        std::string title;
        BoxKind kind;
    };

    // Every call on the UI thread, in order, one short line each (e.g. "CreateButtonControl Button1").
    std::vector<std::string> calls;
    std::vector<Box> boxes;

    // Runs inside ShowMessageBox, while the box counts as open.
    std::function<void(const Box&)> onMessageBox;
    // Runs once inside RunLoop: what the user does while the program waits. The loop raises when
    // nothing called Quit by the end of it, so a test cannot hang.
    std::function<void()> onRunLoop;
    // Runs inside every ProcessPendingEvents.
    std::function<void()> onProcessEvents;
    // What ScreenPixelsPerInch answers for every window.
    int pixelsPerInch = 96;

    // The live (not destroyed) control whose component is called `name`, or nullptr.
    Control* Find(const std::string& name);
    // Presses a button / asks to close a window, as the user would; false when there is none.
    bool Click(const std::string& name);
    bool RequestClose(const std::string& name);
    // Moves a window to a monitor of `ppi`, as the system reports it, suggesting `outer`;
    // false when there is no such window.
    bool MoveToMonitor(const std::string& name, int ppi, const Bounds& outer);

    // Wake-ups, counted across threads.
    int WakeUps() const;
    bool WaitForWakeUps(int count, std::chrono::milliseconds timeout) const;

    Handle CreateFormWindow(const ControlSpec& desc, FormEvents events) override;
    int ScreenPixelsPerInch(Handle window) override;
    Handle CreateButtonControl(Handle window, const ControlSpec& desc, std::function<void()> onClick) override;
    void UpdateControl(Handle control, const ControlSpec& desc) override;
    void ShowWindowHandle(Handle window, bool visible) override;
    void DestroyControl(Handle control) override;
    void ProcessPendingEvents() override;
    void RunLoop() override;
    void Quit() override;
    void ShowMessageBox(std::string_view text, std::string_view title, BoxKind kind) override;
    void WakeMainThread() override;
    void SetApplicationIcon(std::string_view resourceName) override;

    bool quit = false;

private:
    static Control* Of(Handle handle) { return reinterpret_cast<Control*>(handle); }
    Handle Add(Control control);

    std::deque<Control> m_controls; // stable addresses
    mutable std::mutex m_wakeMutex;
    mutable std::condition_variable m_wakeCv;
    int m_wakeUps = 0;
};

} // namespace forms
