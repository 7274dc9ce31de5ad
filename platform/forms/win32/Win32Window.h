#pragma once
// The native side of one window or control of the Win32 backend, and the one window procedure
// that every window of ours shares. Include only from the backend's own files: pulls in windows.h.
#include "forms/FormsBackend.h"

#include <functional>

#include <windows.h>

namespace forms::win32 {

// What forms::Handle points to. The window's GWLP_USERDATA points back at it.
struct NativeControl {
    enum class Kind { Form, Button, MessageWindow };

    Kind kind = Kind::Form;
    HWND hwnd = nullptr;
    std::function<void()> callback; // Form: close request; Button: click; MessageWindow: wake-up
    FormEvents::DpiChanged dpiChanged; // Form: moved to a monitor of another pixel density
    HFONT font = nullptr;
    HBRUSH background = nullptr; // a brush of our own for a non-system colour, else nullptr
    int backgroundSysColor = COLOR_BTNFACE;
};

// The message that wakes the UI thread for hand-overs; posted to the message-only window.
inline constexpr UINT kWakeMessage = WM_APP + 1;

// Sent to a top-level window of a per-monitor aware program that moved to a monitor of another
// pixel density (WM_DPICHANGED; the XP headers the build uses do not know it).
inline constexpr UINT kDpiChangedMessage = 0x02E0;

// The pixels per inch of the monitor `hwnd` is on (GetDpiForWindow, Windows 10 1607 and later),
// or where the system cannot tell per monitor, the system's.
int WindowPixelsPerInch(HWND hwnd);

// Registers the window class that all our own windows use (once; thread-safe).
const char* WindowClassName();

// Creates a window of our class for `native`, which the window procedure finds again through
// CREATESTRUCT at WM_NCCREATE; raises Exception when creation fails or the link is missing.
HWND CreateOwnWindow(NativeControl& native, DWORD exStyle, const char* caption, DWORD style, int x, int y, int width,
                     int height, HWND parent);

// The native object of one of our windows or buttons, or nullptr.
NativeControl* FromHwnd(HWND hwnd);

// Applies font and colour from `desc` to `native` (creating the font, choosing the brush). An old
// font is released only once the window has taken the new one; a font or brush that cannot be
// made or taken leaves the old one in place.
void ApplyFontAndColor(NativeControl& native, const ControlSpec& desc);
void ReleaseGdiObjects(NativeControl& native);

} // namespace forms::win32
