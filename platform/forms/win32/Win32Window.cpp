// The one window procedure of the Win32 backend, window-class registration, fonts and colours.
#include "Win32Window.h"

#include "rtl/Exception.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace forms::win32 {
namespace {

// Runs a callback of the core, which promises not to throw. A C++ exception must never unwind
// through the system's frames that called the window procedure.
template <class Callback>
void RunCallback(const Callback& callback)
{
    try {
        callback();
    } catch (...) {
        std::abort();
    }
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // The object pointer that CreateOwnWindow passed arrives here, before any other message
        // that needs it.
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* native = static_cast<NativeControl*>(create->lpCreateParams);
        native->hwnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native));
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    NativeControl* native = FromHwnd(hwnd);
    if (!native)
        return DefWindowProcA(hwnd, message, wParam, lParam);

    switch (message) {
    case kWakeMessage:
        if (native->callback)
            RunCallback(native->callback);
        return 0;
    case kDpiChangedMessage:
        // Windows suggests the bounds that keep the window's place and scale on the new monitor.
        if (native->kind == NativeControl::Kind::Form && native->dpiChanged && lParam) {
            const auto& r = *reinterpret_cast<const RECT*>(lParam);
            const Bounds outer{r.left, r.top, r.right - r.left, r.bottom - r.top};
            RunCallback([&] { native->dpiChanged(LOWORD(wParam), outer); });
        }
        return 0;
    case WM_CLOSE:
        // The core decides what closing means (hide the form, end the loop); never destroy here.
        if (native->kind == NativeControl::Kind::Form && native->callback)
            RunCallback(native->callback);
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
            NativeControl* button = FromHwnd(reinterpret_cast<HWND>(lParam));
            if (button && button->kind == NativeControl::Kind::Button && button->callback)
                RunCallback(button->callback);
            return 0;
        }
        break;
    case WM_GETFONT: // our windows keep the font they were given, as controls do
        return reinterpret_cast<LRESULT>(native->font);
    case WM_ERASEBKGND: {
        RECT area;
        GetClientRect(hwnd, &area);
        HBRUSH brush = native->background ? native->background : GetSysColorBrush(native->backgroundSysColor);
        FillRect(reinterpret_cast<HDC>(wParam), &area, brush);
        return 1;
    }
    case WM_NCDESTROY:
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        native->hwnd = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

COLORREF ToColorRef(TColor color)
{
    if (IsSystemColor(color))
        return GetSysColor(SystemColorIndex(color));
    return static_cast<COLORREF>(static_cast<uint32_t>(color) & 0x00FFFFFFu); // 0x00BBGGRR either way
}

} // namespace

const char* WindowClassName()
{
    static const char* const kName = "PlugcheckWindow";
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); // IDC_ARROW
        wc.hbrBackground = nullptr;                                  // WM_ERASEBKGND paints
        wc.lpszClassName = kName;
        if (!RegisterClassExA(&wc))
            throw Exception("Cannot register the window class (error " + std::to_string(GetLastError()) + ")");
    });
    return kName;
}

HWND CreateOwnWindow(NativeControl& native, DWORD exStyle, const char* caption, DWORD style, int x, int y, int width,
                     int height, HWND parent)
{
    HWND hwnd = CreateWindowExA(exStyle, WindowClassName(), caption, style, x, y, width, height, parent, nullptr,
                                GetModuleHandleA(nullptr), &native);
    if (!hwnd)
        throw Exception("Cannot create a window (error " + std::to_string(GetLastError()) + ")");
    if (FromHwnd(hwnd) != &native || native.hwnd != hwnd) {
        DestroyWindow(hwnd);
        throw Exception("A new window lost its object pointer");
    }
    return hwnd;
}

int WindowPixelsPerInch(HWND hwnd)
{
    // Looked up by name: older systems lack it. Whatever DPI awareness the system granted the
    // process, the answer is in the pixels the window's own geometry is in (96 where the system
    // stretches the window), so a form scaled by it always fits.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow)
        if (const UINT dpi = getDpiForWindow(hwnd))
            return static_cast<int>(dpi);
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi;
}

NativeControl* FromHwnd(HWND hwnd)
{
    return hwnd ? reinterpret_cast<NativeControl*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)) : nullptr;
}

void ApplyFontAndColor(NativeControl& native, const ControlSpec& desc)
{
    // Each new GDI object replaces the old one only once the window has it; until then the window
    // keeps drawing with the old one, which therefore stays alive.
    const FontSpec& f = desc.font;
    if (HFONT font = CreateFontA(f.height, 0, 0, 0, f.style.bold ? FW_BOLD : FW_NORMAL, f.style.italic,
                                 f.style.underline, f.style.strikeOut, static_cast<DWORD>(f.charset),
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                 f.name.c_str())) {
        HFONT old = std::exchange(native.font, font); // our own windows answer WM_GETFONT with it
        SendMessageA(native.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        // WM_SETFONT returns nothing: the window tells whether it took the font when asked.
        const bool taken = reinterpret_cast<HFONT>(SendMessageA(native.hwnd, WM_GETFONT, 0, 0)) == font;
        if (!taken)
            std::swap(old, native.font);
        if (old)
            DeleteObject(old);
    }
    if (IsSystemColor(desc.color)) {
        native.backgroundSysColor = SystemColorIndex(desc.color);
        if (HBRUSH old = std::exchange(native.background, nullptr))
            DeleteObject(old);
    } else if (HBRUSH brush = CreateSolidBrush(ToColorRef(desc.color))) {
        if (HBRUSH old = std::exchange(native.background, brush))
            DeleteObject(old);
    }
    if (native.kind == NativeControl::Kind::Form)
        InvalidateRect(native.hwnd, nullptr, TRUE);
}

void ReleaseGdiObjects(NativeControl& native)
{
    if (native.font)
        DeleteObject(native.font);
    if (native.background)
        DeleteObject(native.background);
    native.font = nullptr;
    native.background = nullptr;
}

} // namespace forms::win32
