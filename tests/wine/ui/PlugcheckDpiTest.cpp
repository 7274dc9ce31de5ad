// plugcheck.exe and its form library at one display scale, inside lab host a (wine-lab --dpi N):
// one row of the table that CTest runs at 96, 120, 144 and 192 pixels per inch, each in a prefix
// and wine server of its own (Wine reads the density only as its server starts).
//   plugcheck_dpi_tests [gtest options] PPI /unix/path/to/plugcheck.exe [--screenshot=FILE.bmp]
// The layout is stored at 96: at PPI the window, the button and the font are the stored ones
// times PPI / 96, within a pixel of rounding, and exactly the stored ones at 96.
#include "UiDriver.h"
#include "Unit1.h"
#include "forms/Application.h"
#include "forms/win32/Win32Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_ppi = 0;          // the row's density
std::string g_exe;      // Windows path of plugcheck.exe
std::string g_snapshot; // where to keep a picture of the window, if anywhere

constexpr int kStored = 96;
const char* const kFormClass = "PlugcheckWindow";
const char* const kBoxClass = "#32770";

// The stored layout (ui/Unit1.dfm).
constexpr RECT kStoredWindow{192, 107, 192 + 234, 107 + 149};
constexpr RECT kStoredButton{104, 72, 104 + 113, 72 + 41};
constexpr int kStoredFontHeight = -11;

double Scaled(int stored, int ppi)
{
    return stored * static_cast<double>(ppi) / kStored;
}

// `actual` is `stored` scaled to `ppi`: exactly at the stored density, else within a pixel.
void ExpectScaled(int actual, int stored, int ppi, const char* what)
{
    if (ppi == kStored) {
        EXPECT_EQ(actual, stored) << what;
    } else {
        EXPECT_LE(std::abs(actual - Scaled(stored, ppi)), 1.0) << what << ": " << stored << " at " << ppi;
    }
}

void ExpectScaled(const RECT& actual, const RECT& stored, int ppi, const char* what)
{
    SCOPED_TRACE(what);
    ExpectScaled(actual.left, stored.left, ppi, "left");
    ExpectScaled(actual.top, stored.top, ppi, "top");
    ExpectScaled(actual.right - actual.left, stored.right - stored.left, ppi, "width");
    ExpectScaled(actual.bottom - actual.top, stored.bottom - stored.top, ppi, "height");
}

std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT WindowRect(HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    return r;
}

// What a user sees: the window at its place, the whole button inside its client area.
struct Seen {
    RECT window;
    RECT client;
    RECT button; // in client coordinates
};

Seen Look(HWND form, HWND button)
{
    Seen seen{WindowRect(form), {}, ui::RectInClient(form, button)};
    GetClientRect(form, &seen.client);
    return seen;
}

void ExpectWholeButton(const Seen& seen)
{
    EXPECT_GE(seen.button.left, 0);
    EXPECT_GE(seen.button.top, 0);
    EXPECT_LE(seen.button.right, seen.client.right) << "the button is cut off on the right";
    EXPECT_LE(seen.button.bottom, seen.client.bottom) << "the button is cut off at the bottom";
}

// The density of the other monitor in the monitor-change test: a higher one. Wine draws every
// frame at its one density, so on a lower one the frame would stay larger than Windows draws it
// there, and take room that the scaled client area does not have.
int OtherPpi()
{
    return g_ppi + 48;
}

RECT ScaledWindowAt(const RECT& window, int from, int to)
{
    const auto size = [&](LONG extent) {
        return static_cast<LONG>(std::lround(extent * static_cast<double>(to) / from));
    };
    return {window.left, window.top, window.left + size(window.right - window.left),
            window.top + size(window.bottom - window.top)};
}

} // namespace

// Wine takes the row's density from the prefix: without it every row would test 96 again.
TEST(PlugcheckDpi, TheDisplayRunsAtTheRowsDensity)
{
    HDC screen = GetDC(nullptr);
    const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(ppi, g_ppi) << "Wine did not take LogPixels from the prefix";
}

TEST(PlugcheckDpi, TheProgramsWindowHoldsTheWholeScaledButtonAndAClickGivesPlug)
{
    ui::Program program(g_exe);
    HWND form = ui::WaitForWindow(program.Id(), kFormClass);
    ASSERT_NE(form, nullptr) << "no main window";
    HWND button = FindWindowExA(form, nullptr, "Button", "Button1");
    ASSERT_NE(button, nullptr) << "no Button1";

    const Seen seen = Look(form, button);
    std::printf("at %d ppi: window %s, client area %ldx%ld, button %s\n", g_ppi, Describe(seen.window).c_str(),
                seen.client.right, seen.client.bottom, Describe(seen.button).c_str());
    ExpectWholeButton(seen);
    ExpectScaled(seen.window, kStoredWindow, g_ppi, "window");
    ExpectScaled(seen.button, kStoredButton, g_ppi, "button");
    if (!g_snapshot.empty()) {
        Sleep(2000); // for the picture only: the window has painted itself by then
        EXPECT_TRUE(ui::SaveWindowImage(form, g_snapshot)) << g_snapshot;
    }

    ui::Press(button);
    HWND box = ui::WaitForWindow(program.Id(), kBoxClass);
    ASSERT_NE(box, nullptr) << "no box after the press";
    EXPECT_EQ(ui::ReadMessageBox(box).text, "Plug");
    ui::DismissMessageBox(box);
    ASSERT_TRUE(ui::WaitUntilGone(box));

    PostMessageA(form, WM_CLOSE, 0, 0);
    const auto code = program.WaitForExit(ui::kPatience);
    ASSERT_TRUE(code.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*code, 0u);
}

// A move to a monitor of another density and back, as Windows reports it: WM_DPICHANGED with the
// bounds it suggests there. The message points into the receiver's memory, so it goes to the
// program's own window class made in this process (another process's memory cannot be written
// where Wine runs under qemu-user); the fonts, too, only the window's own process can read back.
TEST(PlugcheckDpi, TheWindowFollowsAMoveToAMonitorOfAnotherDensityAndBack)
{
    Application->CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    Form1->Show();
    const auto hwnd = [](TControl* control) {
        return reinterpret_cast<forms::win32::NativeControl*>(control->Handle())->hwnd;
    };
    HWND form = hwnd(Form1);
    HWND button = hwnd(Form1->Button1);
    const auto fontHeight = [](HWND window) {
        LOGFONTA font{};
        auto hfont = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
        return hfont && GetObjectA(hfont, sizeof font, &font) ? static_cast<int>(font.lfHeight) : 0;
    };
    const Seen start = Look(form, button);
    ExpectScaled(start.window, kStoredWindow, g_ppi, "window");
    ExpectScaled(start.button, kStoredButton, g_ppi, "button");
    ExpectScaled(fontHeight(form), kStoredFontHeight, g_ppi, "the window's font");
    ExpectScaled(fontHeight(button), kStoredFontHeight, g_ppi, "the button's font");
    std::printf("font height at %d ppi: %d\n", g_ppi, fontHeight(button));

    const int other = OtherPpi();
    RECT there = ScaledWindowAt(start.window, g_ppi, other);
    SendMessageA(form, forms::win32::kDpiChangedMessage, MAKEWPARAM(other, other), reinterpret_cast<LPARAM>(&there));
    const Seen moved = Look(form, button);
    std::printf("moved to %d ppi: window %s, client area %ldx%ld, button %s, font height %d\n", other,
                Describe(moved.window).c_str(), moved.client.right, moved.client.bottom, Describe(moved.button).c_str(),
                fontHeight(button));
    EXPECT_TRUE(SameRect(moved.window, there)) << Describe(moved.window) << " for " << Describe(there);
    ExpectScaled(moved.button, kStoredButton, other, "button on the other monitor");
    ExpectScaled(fontHeight(button), kStoredFontHeight, other, "the button's font on the other monitor");
    ExpectWholeButton(moved);

    RECT back = start.window;
    SendMessageA(form, forms::win32::kDpiChangedMessage, MAKEWPARAM(g_ppi, g_ppi), reinterpret_cast<LPARAM>(&back));
    const Seen again = Look(form, button);
    EXPECT_TRUE(SameRect(again.window, start.window)) << Describe(again.window);
    ExpectScaled(again.button, kStoredButton, g_ppi, "button back on the first monitor");
    ExpectScaled(fontHeight(button), kStoredFontHeight, g_ppi, "the button's font back on the first monitor");
    ExpectWholeButton(again);

    delete Form1;
    Form1 = nullptr;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--screenshot=", 13) == 0) {
            g_snapshot = argv[i][13] == '/' ? ui::WindowsPath(argv[i] + 13) : argv[i] + 13;
            for (int j = i; j < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    if (argc != 3 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: plugcheck_dpi_tests [gtest options] PPI /unix/path/to/plugcheck.exe"
                             " [--screenshot=FILE.bmp]\n");
        return 2;
    }
    g_ppi = std::atoi(argv[1]);
    g_exe = ui::WindowsPath(argv[2]);
    Application->Initialize();
    const int result = RUN_ALL_TESTS();
    Application->Shutdown();
    return result;
}
