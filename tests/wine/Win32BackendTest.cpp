// The Win32 backend on its own: real windows under Wine, on an X display (wine-lab --display).
#include "forms/win32/Win32Backend.h"

#include "Watchdog.h"
#include "forms/win32/Win32Window.h"
#include "rtl/Exception.h"
#include "rtl/Synchronize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using forms::ControlSpec;
using forms::Handle;

// A Handle is the address of the backend's NativeControl, so a test can take the window from it
// and ask Win32 directly instead of trusting the backend's own answers.
HWND Hwnd(Handle handle)
{
    return reinterpret_cast<forms::win32::NativeControl*>(handle)->hwnd;
}

ControlSpec FormSpec()
{
    ControlSpec desc;
    desc.name = "Form1";
    desc.caption = "Form1";
    desc.left = 192;
    desc.top = 107;
    desc.width = 234;
    desc.height = 149;
    return desc;
}

ControlSpec ButtonSpec()
{
    ControlSpec desc;
    desc.name = "Button1";
    desc.caption = "Button1";
    desc.left = 104;
    desc.top = 72;
    desc.width = 113;
    desc.height = 41;
    return desc;
}

// A visible message box of this process with the given title, waiting up to `limit` for it.
HWND WaitForBox(const char* title, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // "#32770" is the window class of system dialogs, message boxes included. The search
        // covers the whole desktop, so the process id below keeps out a box of another program
        // with the same title.
        HWND box = FindWindowA("#32770", title);
        DWORD pid = 0;
        if (box)
            GetWindowThreadProcessId(box, &pid);
        if (box && pid == GetCurrentProcessId() && IsWindowVisible(box))
            return box;
        // Looked at only after a search, so even a limit of zero searches once.
        if (std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Gives each test its own backend and joins Synchronize to it: a worker that queues a call
// triggers WakeMainThread, which gets the main thread's message loop to run the queue.
class Win32BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The thread that runs the test must be known as the main thread before a worker can hand
        // anything over to it.
        SetMainThread();
        m_backend = forms::CreateWin32Backend();
        forms::Backend* backend = m_backend.get();
        // The hook holds a plain pointer to the backend, so it must be taken out before m_backend
        // is destroyed.
        SetWakeMainThread([backend] { backend->WakeMainThread(); });
    }
    void TearDown() override
    {
        // The hook goes first, while the backend is still alive. The queue is then emptied, so
        // that a call left over from this test does not run in the next one.
        SetWakeMainThread({});
        CheckSynchronize();
    }

    std::unique_ptr<forms::Backend> m_backend;
};

} // namespace

TEST_F(Win32BackendTest, TheFormAndItsButtonTakeTheStoredGeometryCaptionAndFont)
{
    Handle form = m_backend->CreateFormWindow(FormSpec(), {});
    Handle button = m_backend->CreateButtonControl(form, ButtonSpec(), {});
    RECT outer;
    GetWindowRect(Hwnd(form), &outer);
    EXPECT_EQ(outer.left, 192);
    EXPECT_EQ(outer.top, 107);
    EXPECT_EQ(outer.right - outer.left, 234);
    EXPECT_EQ(outer.bottom - outer.top, 149);
    char text[64] = {};
    GetWindowTextA(Hwnd(form), text, sizeof text);
    EXPECT_STREQ(text, "Form1");

    EXPECT_EQ(GetParent(Hwnd(button)), Hwnd(form));
    RECT r;
    GetWindowRect(Hwnd(button), &r);
    // GetWindowRect answers in screen coordinates, while a child window is placed relative to its
    // parent's client area. The RECT is passed as two points, its top left and bottom right
    // corners, so both are converted.
    MapWindowPoints(nullptr, Hwnd(form), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 104);
    EXPECT_EQ(r.top, 72);
    EXPECT_EQ(r.right - r.left, 113);
    EXPECT_EQ(r.bottom - r.top, 41);
    GetWindowTextA(Hwnd(button), text, sizeof text);
    EXPECT_STREQ(text, "Button1");

    for (Handle h : {form, button}) {
        LOGFONTA font{};
        // WM_GETFONT gives null for a window that was never given a font and draws with the system
        // font, so a handle here shows that one was set.
        auto hfont = reinterpret_cast<HFONT>(SendMessageA(Hwnd(h), WM_GETFONT, 0, 0));
        ASSERT_NE(hfont, nullptr);
        ASSERT_NE(GetObjectA(hfont, sizeof font, &font), 0);
        // A negative lfHeight is the height of the characters, not of the whole cell: 11 pixels
        // here.
        EXPECT_EQ(font.lfHeight, -11);
        EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
        EXPECT_EQ(font.lfWeight, FW_NORMAL);
    }
    // The child goes first; destroying the form's window would take the button's window with it.
    m_backend->DestroyControl(button);
    m_backend->DestroyControl(form);
}

// Covers both outcomes of a font change: the button has lost its window and must keep the old
// font, then the form takes a bold one and the old font must be released.
TEST_F(Win32BackendTest, AFontTheControlDidNotTakeLeavesTheOldOneInPlace)
{
    Handle form = m_backend->CreateFormWindow(FormSpec(), {});
    Handle button = m_backend->CreateButtonControl(form, ButtonSpec(), {});
    auto* native = reinterpret_cast<forms::win32::NativeControl*>(button);
    const HFONT old = native->font;
    ASSERT_NE(old, nullptr);
    // The button's window goes away behind the backend's back: it can take no font any more.
    DestroyWindow(native->hwnd);
    ControlSpec bold = ButtonSpec();
    bold.font.style.bold = true;
    m_backend->UpdateControl(button, bold);
    EXPECT_EQ(native->font, old) << "the font the button never took replaced the old one";
    LOGFONTA font{};
    // GetObjectA returns 0 for a handle that no longer names a GDI object, so it tells whether the
    // font is still alive.
    EXPECT_NE(GetObjectA(old, sizeof font, &font), 0) << "the old font was deleted";

    // A window that takes the font: the new one replaces the old, which is released.
    const auto formOld = reinterpret_cast<HFONT>(SendMessageA(Hwnd(form), WM_GETFONT, 0, 0));
    m_backend->UpdateControl(form, [] {
        ControlSpec desc = FormSpec();
        desc.font.style.bold = true;
        return desc;
    }());
    // Read from the window and not from the NativeControl, so it shows what the window really
    // uses.
    const auto taken = reinterpret_cast<HFONT>(SendMessageA(Hwnd(form), WM_GETFONT, 0, 0));
    ASSERT_NE(GetObjectA(taken, sizeof font, &font), 0);
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    EXPECT_EQ(GetObjectA(formOld, sizeof font, &font), 0) << "the replaced font was never released";
    m_backend->DestroyControl(button);
    m_backend->DestroyControl(form);
}

TEST_F(Win32BackendTest, ClicksAndCloseRequestsReachTheirCallbacksAndClosingDestroysNothing)
{
    int clicks = 0, closeRequests = 0;
    // The first callback is for close requests, the second for monitor changes, which this test
    // leaves empty.
    Handle form = m_backend->CreateFormWindow(FormSpec(), {[&] { ++closeRequests; }, {}});
    Handle button = m_backend->CreateButtonControl(form, ButtonSpec(), [&] { ++clicks; });
    m_backend->ShowWindowHandle(form, true);
    EXPECT_TRUE(IsWindowVisible(Hwnd(form)));

    // Posted and not sent: the messages wait in this thread's queue, so the counts also show that
    // ProcessPendingEvents dispatches all that is there, both clicks and the close request.
    PostMessageA(Hwnd(button), BM_CLICK, 0, 0);
    PostMessageA(Hwnd(button), BM_CLICK, 0, 0);
    PostMessageA(Hwnd(form), WM_CLOSE, 0, 0);
    m_backend->ProcessPendingEvents();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(IsWindow(Hwnd(form))) << "the core decides what closing means";

    m_backend->ShowWindowHandle(form, false);
    EXPECT_FALSE(IsWindowVisible(Hwnd(form)));
    m_backend->DestroyControl(button);
    m_backend->DestroyControl(form);
}

TEST_F(Win32BackendTest, AMonitorChangeReachesTheFormWithTheSuggestedBoundsAndMovesNothingByItself)
{
    struct Change {
        int ppi;
        forms::Bounds outer;
    };
    std::vector<Change> changes;
    Handle form = m_backend->CreateFormWindow(
        FormSpec(), {{}, [&](int ppi, const forms::Bounds& outer) { changes.push_back({ppi, outer}); }});
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(m_backend->ScreenPixelsPerInch(form), GetDeviceCaps(screen, LOGPIXELSY))
        << "Wine has one density for every monitor";
    ReleaseDC(nullptr, screen);

    // The form's 234 x 149 at 144 / 96 = 1.5 is 351 x 223.5, rounded up to 224. A RECT holds
    // edges, so right is 651 and bottom 424, and the backend has to turn them back into a width
    // and a height.
    RECT suggested{300, 200, 300 + 351, 200 + 224};
    // Sent, so the callback has already run when this returns. As with WM_DPICHANGED, both halves
    // of wParam carry the new density and lParam points to the suggested rectangle.
    SendMessageA(Hwnd(form), forms::win32::kDpiChangedMessage, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].ppi, 144);
    EXPECT_EQ((std::vector<int>{changes[0].outer.left, changes[0].outer.top, changes[0].outer.width,
                                changes[0].outer.height}),
              (std::vector<int>{300, 200, 351, 224}));
    RECT outer;
    GetWindowRect(Hwnd(form), &outer);
    EXPECT_EQ(outer.left, 192) << "the core places the window, not the backend";
    EXPECT_EQ(outer.right - outer.left, 234);
    m_backend->DestroyControl(form);
}

TEST_F(Win32BackendTest, RunLoopReturnsWhenACallbackQuitsAndAtOnceAfterAnEarlierQuit)
{
    Handle form = m_backend->CreateFormWindow(FormSpec(), {[&] { m_backend->Quit(); }, {}});
    m_backend->ShowWindowHandle(form, true);
    // Queued before the loop starts, so the first RunLoop finds it; nothing else in the test would
    // end that loop.
    PostMessageA(Hwnd(form), WM_CLOSE, 0, 0);
    lab::Watchdog watchdog(std::chrono::seconds(60), "RunLoop after Quit");
    m_backend->RunLoop(); // returns only through the close request's Quit
    m_backend->RunLoop(); // Quit came before: at once
    m_backend->DestroyControl(form);
}

TEST_F(Win32BackendTest, ABoxDisablesTheWindowsWhileHandOversRunAndEnablesThemAfter)
{
    for (const forms::BoxKind kind : {forms::BoxKind::Plain, forms::BoxKind::Error}) {
        SCOPED_TRACE(kind == forms::BoxKind::Plain ? "verdict box" : "error box");
        Handle form = m_backend->CreateFormWindow(FormSpec(), {});
        m_backend->ShowWindowHandle(form, true);
        ASSERT_TRUE(IsWindowEnabled(Hwnd(form)));
        std::atomic<bool> ranWhileOpen{false}, ranOnMainThread{false}, formDisabled{false};
        // ShowMessageBox holds the main thread until the box is gone, so a worker has to observe
        // and dismiss it. It finds the box, notes whether the form is disabled, then hands over
        // the call that presses OK. That call can run only if the box's own loop serves the queue.
        std::thread worker([&] {
            HWND box = WaitForBox("plugcheck box test", std::chrono::seconds(60));
            if (!box)
                return; // the test fails below; nothing to dismiss
            // A window that is disabled takes no mouse or keyboard input and cannot be closed from
            // its frame.
            formDisabled = !IsWindowEnabled(Hwnd(form));
            Synchronize([&] {
                ranOnMainThread = IsMainThread();
                // Read before OK is posted, so true means that the call ran with the box still up.
                ranWhileOpen = IsWindowVisible(box) != FALSE;
                // The message an OK button sends its dialog when clicked. Being posted, it is
                // handled by the box's loop later and not in the middle of this call.
                PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
            });
        });
        {
            lab::Watchdog watchdog(std::chrono::seconds(90), "the message box with a hand-over");
            m_backend->ShowMessageBox("Plug", "plugcheck box test", kind);
            // Joined inside the watchdog's scope, so a worker stuck in its hand-over is covered
            // too, and before the flags are read.
            worker.join();
        }
        EXPECT_TRUE(formDisabled) << "the program's window took input while the box was open";
        EXPECT_TRUE(ranWhileOpen) << "the hand-over ran inside the box's modal loop";
        EXPECT_TRUE(ranOnMainThread);
        EXPECT_TRUE(IsWindowEnabled(Hwnd(form))) << "the window takes input again once the box is gone";
        m_backend->DestroyControl(form);
    }
}

// Eight workers make ten calls each, 8 * 10 = 80. A worker blocks until its call has run, so up to
// eight calls can be waiting at the same moment.
TEST_F(Win32BackendTest, WakeUpsFromManyThreadsAllRun)
{
    std::atomic<int> ran{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
        workers.emplace_back([&] {
            for (int j = 0; j < 10; ++j)
                Synchronize([&] { ++ran; });
        });
    // Sleeps until a message arrives (a wake-up), then dispatches what is there; bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ran < 80 && std::chrono::steady_clock::now() < deadline) {
        // Waits one second at most, so that the deadline is looked at again even when no message
        // comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
        m_backend->ProcessPendingEvents();
    }
    for (std::thread& t : workers)
        t.join();
    EXPECT_EQ(ran, 80);
}

TEST_F(Win32BackendTest, OnlyOneBackendAtATime)
{
    // The backend made in SetUp is still alive, which is what makes this second creation fail.
    EXPECT_THROW(forms::CreateWin32Backend(), Exception);
}
