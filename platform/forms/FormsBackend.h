#pragma once
// What the form library needs of a windowing system: top-level windows with push buttons on them,
// an event loop, message boxes and a way to wake the UI thread from another thread.
//
// One implementation per platform (qt/, win32/) plus a recording one for tests (null/). The core
// (TApplication, TForm, TButton) calls only these. No platform header may appear here.
//
// Rules every backend keeps:
// - All calls except WakeMainThread come on the UI thread.
// - Geometry is in the backend's pixels: a window's Left/Top/Width/Height are its outer bounds on
//   the screen, frame included; a control's are relative to its window's client area. Where those
//   pixels are the monitor's own (Win32), the core scales a form stored at another density to the
//   monitor's (ScreenPixelsPerInch, and FormEvents::dpiChanged when the window moves); where the
//   window system scales by itself (Qt), a backend reports 96 and the stored pixels stay.
// - A Handle stays valid until DestroyControl. The core destroys a window's controls before the
//   window itself, and never calls DestroyControl twice.
// - Callbacks (click, close request, monitor change) run on the UI thread from inside the
//   backend's event processing; they never throw (the core catches everything before it returns
//   to the backend).
#include "forms/Graphics.h"

#include <functional>
#include <string>
#include <string_view>

namespace forms {

// A native window or control, opaque to the core.
using Handle = struct NativeControl*;

struct FontSpec {
    std::string name = "MS Sans Serif";
    int height = -11; // < 0: character height in pixels; > 0: cell height in pixels
    TColor color = clWindowText;
    int charset = 1; // DEFAULT_CHARSET
    TFontStyles style;
};

// Everything a backend needs to create or refresh one window or control.
struct ControlSpec {
    std::string name;    // the component's Name, so that tests and accessibility tools find it
    std::string caption; // window title or button text; also the accessible name
    std::string hint;    // what the control is for: its accessible description
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    TColor color = clBtnFace;
    FontSpec font;
    bool visible = true; // controls only; a window is shown by ShowWindowHandle
};

struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// What a top-level window reports to the core. Either may be empty.
struct FormEvents {
    // The user asks to close the window (title-bar button, Alt+F4); the backend does not hide or
    // destroy it by itself.
    std::function<void()> closeRequest;
    // The window is now on a monitor of `pixelsPerInch`, and the system suggests `outer` for it
    // there. The backend moves nothing by itself.
    using DpiChanged = std::function<void(int pixelsPerInch, const Bounds& outer)>;
    DpiChanged dpiChanged;
};

enum class BoxKind {
    Plain, // text, one OK, no icon
    Error, // text, one OK, the system's error icon
};

class Backend {
public:
    virtual ~Backend() = default;

    // A top-level window, not yet shown.
    virtual Handle CreateFormWindow(const ControlSpec& desc, FormEvents events) = 0;
    // The pixels per inch of the monitor `window` is on, as the backend's geometry counts them.
    virtual int ScreenPixelsPerInch(Handle window) = 0;
    // A push button in `window`; `onClick` runs for every press.
    virtual Handle CreateButtonControl(Handle window, const ControlSpec& desc, std::function<void()> onClick) = 0;
    // Applies a changed description (caption, bounds, colour, font, visibility) to an existing handle.
    virtual void UpdateControl(Handle control, const ControlSpec& desc) = 0;
    // Shows or hides a top-level window.
    virtual void ShowWindowHandle(Handle window, bool visible) = 0;
    virtual void DestroyControl(Handle control) = 0;

    // Handles every event waiting for the UI thread (input, painting, posted wake-ups), then returns.
    virtual void ProcessPendingEvents() = 0;
    // Runs the event loop until Quit(). Returns at once when Quit() came before.
    virtual void RunLoop() = 0;
    virtual void Quit() = 0;

    // A modal box captioned `title`, centred on the screen; returns when the user dismisses it.
    // While it is open no other window of the program takes mouse or keyboard input or can be
    // closed by the user, but events keep flowing: wake-ups run, windows repaint.
    virtual void ShowMessageBox(std::string_view text, std::string_view title, BoxKind kind) = 0;

    // Thread-safe, callable from any thread while the backend exists: makes the UI thread call
    // CheckSynchronize() soon, also inside a message box's or a handler's event processing.
    virtual void WakeMainThread() = 0;

    // The icon for every window of the program, from the named resource (see rtl/Resources.h on
    // Linux; the executable's own icon resource on Windows). Missing resource: keep the default.
    virtual void SetApplicationIcon(std::string_view resourceName) = 0;
};

} // namespace forms
