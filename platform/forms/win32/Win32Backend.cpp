// Win32 backend: what the form library needs of a window system, on the Windows API (ANSI calls).
//
// Implements: top-level windows of one class of our own at the stored outer bounds, standard push
// buttons on them (clicks arrive at the form as WM_COMMAND), fonts with CreateFontA and the
// background in the stored colour (system colours through GetSysColorBrush), ProcessPendingEvents
// with PeekMessageA/TranslateMessage/DispatchMessageA, RunLoop with GetMessageA, task-modal
// message boxes with MessageBoxA, the hand-over wake-up as a message posted to a hidden
// message-only window, and the monitor's pixel density (GetDpiForWindow) with its changes
// (WM_DPICHANGED) for the core's scaling. The program's manifest makes it per-monitor aware; a
// program without one is scaled by the system and sees 96.
// Thread messages (PostThreadMessage) would be lost inside modal loops such as MessageBoxA's;
// a window's messages are dispatched there too.
// Leaves out: keyboard navigation between controls (TabOrder), button text colours.
#include "Win32Backend.h"

#include "Win32Window.h"
#include "forms/CoalescedWake.h"
#include "rtl/Exception.h"
#include "rtl/Synchronize.h"

#include <atomic>
#include <string>
#include <utility>

namespace forms {
namespace {

using win32::NativeControl;

NativeControl* Native(Handle handle)
{
    return reinterpret_cast<NativeControl*>(handle);
}

Handle ToHandle(NativeControl* native)
{
    return reinterpret_cast<Handle>(native);
}

class Win32Backend final : public Backend {
public:
    Win32Backend()
    {
        if (s_alive.exchange(true))
            throw Exception("The Win32 backend exists already");
        try {
            m_wakeWindow.kind = NativeControl::Kind::MessageWindow;
            m_wakeWindow.callback = [this] {
                m_wake.Arrived();
                CheckSynchronize();
            };
            win32::CreateOwnWindow(m_wakeWindow, 0, "", 0, 0, 0, 0, 0, HWND_MESSAGE);
        } catch (...) {
            s_alive = false;
            throw;
        }
    }

    ~Win32Backend() override
    {
        DestroyWindow(m_wakeWindow.hwnd);
        s_alive = false;
    }

    Handle CreateFormWindow(const ControlSpec& desc, FormEvents events) override
    {
        auto* native = new NativeControl;
        native->kind = NativeControl::Kind::Form;
        native->callback = std::move(events.closeRequest);
        native->dpiChanged = std::move(events.dpiChanged);
        try {
            win32::CreateOwnWindow(*native, 0, desc.caption.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, desc.left,
                                   desc.top, desc.width, desc.height, nullptr);
        } catch (...) {
            delete native;
            throw;
        }
        win32::ApplyFontAndColor(*native, desc);
        if (m_icon) {
            SendMessageA(native->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
            SendMessageA(native->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
        }
        return ToHandle(native);
    }

    int ScreenPixelsPerInch(Handle window) override { return win32::WindowPixelsPerInch(Native(window)->hwnd); }

    Handle CreateButtonControl(Handle window, const ControlSpec& desc, std::function<void()> onClick) override
    {
        auto native = std::make_unique<NativeControl>();
        native->kind = NativeControl::Kind::Button;
        native->callback = std::move(onClick);
        const DWORD style = WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | (desc.visible ? WS_VISIBLE : 0);
        // A system control: its clicks come to the form's window procedure, which finds this
        // object through the button's GWLP_USERDATA.
        native->hwnd = CreateWindowExA(0, "BUTTON", desc.caption.c_str(), style, desc.left, desc.top, desc.width,
                                       desc.height, Native(window)->hwnd, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!native->hwnd)
            throw Exception("Cannot create a button (error " + std::to_string(GetLastError()) + ")");
        SetWindowLongPtrA(native->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native.get()));
        if (win32::FromHwnd(native->hwnd) != native.get()) {
            DestroyWindow(native->hwnd);
            throw Exception("A new button lost its object pointer");
        }
        win32::ApplyFontAndColor(*native, desc);
        return ToHandle(native.release());
    }

    void UpdateControl(Handle control, const ControlSpec& desc) override
    {
        NativeControl* native = Native(control);
        SetWindowTextA(native->hwnd, desc.caption.c_str());
        SetWindowPos(native->hwnd, nullptr, desc.left, desc.top, desc.width, desc.height, SWP_NOZORDER | SWP_NOACTIVATE);
        win32::ApplyFontAndColor(*native, desc);
        if (native->kind == NativeControl::Kind::Button)
            ShowWindow(native->hwnd, desc.visible ? SW_SHOW : SW_HIDE);
    }

    void ShowWindowHandle(Handle window, bool visible) override
    {
        HWND hwnd = Native(window)->hwnd;
        if (!visible) {
            ShowWindow(hwnd, SW_HIDE);
            return;
        }
        // The first window shown takes the show state the process was started with (maximised,
        // minimised), as Windows expects of a program's first ShowWindow.
        ShowWindow(hwnd, std::exchange(m_firstShow, false) ? SW_SHOWDEFAULT : SW_SHOW);
        SetForegroundWindow(hwnd);
        UpdateWindow(hwnd);
    }

    void DestroyControl(Handle control) override
    {
        NativeControl* native = Native(control);
        if (native->hwnd)
            DestroyWindow(native->hwnd);
        win32::ReleaseGdiObjects(*native);
        delete native;
    }

    void ProcessPendingEvents() override
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                m_quit = true;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    void RunLoop() override
    {
        MSG msg;
        while (!m_quit) {
            const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
            if (got == 0 || got == -1) // WM_QUIT from elsewhere, or no queue at all
                break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    void Quit() override
    {
        m_quit = true;
        // GetMessageA returns only for a message: post one so the loop sees the flag. (No
        // WM_QUIT: inside a message box it would close the box too.)
        PostMessageA(m_wakeWindow.hwnd, win32::kWakeMessage, 0, 0);
    }

    void ShowMessageBox(std::string_view text, std::string_view title, BoxKind kind) override
    {
        // No owner window: the system centres the box on the screen. MB_TASKMODAL disables every
        // top-level window of this thread until the box is dismissed (no input, no close from the
        // frame); the box's own loop still dispatches the wake-up window's posted messages, and a
        // BM_CLICK that another program sends to a button, which the core drops.
        const UINT type = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND | (kind == BoxKind::Error ? MB_ICONERROR : 0);
        MessageBoxA(nullptr, std::string(text).c_str(), std::string(title).c_str(), type);
    }

    void WakeMainThread() override
    {
        // PostMessageA fails when the thread's queue is full (10000 messages by default); the
        // next wake-up then posts again.
        m_wake.Request([this] { return PostMessageA(m_wakeWindow.hwnd, win32::kWakeMessage, 0, 0) != FALSE; });
    }

    void SetApplicationIcon(std::string_view resourceName) override
    {
        HICON icon = LoadIconA(GetModuleHandleA(nullptr), std::string(resourceName).c_str());
        if (!icon)
            return; // no such icon: keep the system's default
        m_icon = icon; // LoadIcon's icons are shared by the system: never destroyed
    }

private:
    static inline std::atomic<bool> s_alive{false};
    NativeControl m_wakeWindow;
    CoalescedWake m_wake;
    HICON m_icon = nullptr;
    bool m_quit = false;
    bool m_firstShow = true;
};

} // namespace

std::unique_ptr<Backend> CreateWin32Backend()
{
    return std::make_unique<Win32Backend>();
}

std::unique_ptr<Backend> CreateDefaultBackend()
{
    return CreateWin32Backend();
}

} // namespace forms
