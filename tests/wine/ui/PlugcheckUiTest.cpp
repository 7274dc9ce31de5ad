// plugcheck.exe under Wine, driven as a user would drive it, inside lab host a (wine-lab). The
// program's path comes as the first argument after the gtest ones.
#include "UiDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string g_exe; // Windows path of plugcheck.exe

constexpr unsigned short kPort = 4000;
const char* const kFormClass = "PlugcheckWindow";
const char* const kBoxClass = "#32770";
const char* const kBindMessage = "Could not bind socket. Address and port are already in use.";

using namespace std::chrono_literals;

// A started copy whose main window is up.
struct Started {
    ui::Program program{g_exe};
    HWND form = nullptr;
    HWND button = nullptr;

    Started()
    {
        form = ui::WaitForWindow(program.Id(), kFormClass);
        if (form)
            button = FindWindowExA(form, nullptr, "Button", "Button1");
    }
};

// Presses Button1 and waits for the box that the check shows; returns it and the time it took.
// `realClick`: through the mouse (SendInput), whose way to the program under emulation counts in
// the time; otherwise posted straight to the button.
std::pair<HWND, std::chrono::milliseconds> PressAndWaitForBox(const Started& copy, bool realClick = false)
{
    EXPECT_EQ(ui::FindTopLevel(copy.program.Id(), kBoxClass), nullptr) << "a box before the press";
    const auto pressed = ui::Clock::now();
    if (realClick)
        ui::Click(copy.button);
    else
        ui::Press(copy.button);
    HWND box = ui::WaitForWindow(copy.program.Id(), kBoxClass);
    return {box, std::chrono::duration_cast<std::chrono::milliseconds>(ui::Clock::now() - pressed)};
}

// Closes the main window as the user would and expects a clean end with exit code 0.
void CloseAndExpectExit(Started& copy)
{
    PostMessageA(copy.form, WM_CLOSE, 0, 0);
    const auto code = copy.program.WaitForExit(ui::kPatience);
    ASSERT_TRUE(code.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*code, 0u);
}

// The main window: the stored layout's geometry and captions.
TEST(PlugcheckUi, TheWindowAndItsButtonSitWhereTheLayoutPutsThem)
{
    Started copy;
    ASSERT_NE(copy.form, nullptr) << "no main window";
    ASSERT_NE(copy.button, nullptr) << "no Button1";
    EXPECT_EQ(ui::WindowText(copy.form), "Form1");
    RECT outer;
    GetWindowRect(copy.form, &outer);
    EXPECT_EQ(outer.right - outer.left, 234);
    EXPECT_EQ(outer.bottom - outer.top, 149);
    RECT button;
    GetWindowRect(copy.button, &button);
    MapWindowPoints(nullptr, copy.form, reinterpret_cast<POINT*>(&button), 2);
    EXPECT_EQ(button.left, 104);
    EXPECT_EQ(button.top, 72);
    EXPECT_EQ(button.right - button.left, 113);
    EXPECT_EQ(button.bottom - button.top, 41);
    EXPECT_FALSE(ui::UdpPortIsFree(kPort)) << "the window holds port 4000";
    CloseAndExpectExit(copy);
}

TEST(PlugcheckUi, PlugAboutOneSecondAfterThePressAndClosingFreesThePort)
{
    Started copy;
    ASSERT_NE(copy.button, nullptr);
    const auto [box, took] = PressAndWaitForBox(copy);
    ASSERT_NE(box, nullptr) << "no box after the press";
    const ui::MessageBoxContent content = ui::ReadMessageBox(box);
    EXPECT_EQ(content.text, "Plug");
    EXPECT_EQ(content.title, "plugcheck");
    EXPECT_FALSE(content.hasIcon);
    EXPECT_GE(took, 900ms) << "the verdict comes after the ten passes of 100 ms";

    ui::DismissMessageBox(box);
    ASSERT_TRUE(ui::WaitUntilGone(box));
    EXPECT_TRUE(copy.program.Running());
    CloseAndExpectExit(copy);
    EXPECT_TRUE(ui::UdpPortIsFree(kPort)) << "port 4000 is free once the program has ended";
}

// True when a second box of the copy shows up within `limit`.
bool SecondBoxWithin(const Started& copy, std::chrono::milliseconds limit)
{
    const auto deadline = ui::Clock::now() + limit;
    while (ui::Clock::now() < deadline) {
        if (ui::CountTopLevel(copy.program.Id(), kBoxClass) > 1)
            return true;
        Sleep(50);
    }
    return false;
}

// True when programs of this lab host have read at least `count` datagrams within `limit`.
bool DatagramsReadWithin(long long count, std::chrono::milliseconds limit)
{
    const auto deadline = ui::Clock::now() + limit;
    while (ui::UdpDatagramsRead() < count) {
        if (ui::Clock::now() >= deadline)
            return false;
        Sleep(50);
    }
    return true;
}

TEST(PlugcheckUi, WhileTheVerdictBoxIsOpenTheWindowTakesNoInputAndHandOversRun)
{
    Started copy;
    ASSERT_NE(copy.button, nullptr);
    const long long sent = ui::UdpDatagramsSent();
    ASSERT_GE(sent, 0) << "cannot read the datagram count";
    const auto [box, took] = PressAndWaitForBox(copy, true);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(ui::ReadMessageBox(box).text, "Plug");

    EXPECT_FALSE(IsWindowEnabled(copy.form)) << "the box disables the program's window";
    // An automation client's BM_CLICK reaches the button although its window is disabled. The
    // program handles it at once; had it started a check, the call would wait for that check's box.
    EXPECT_TRUE(ui::PressAndWait(copy.button, 30s)) << "BM_CLICK started a check while the box was open";
    // A real click: were it taken, it would start a check whose box comes after that check's
    // passes, as long after the click as the first box came after the press (longer than the
    // program's second under emulation).
    ui::Click(copy.button);
    const auto quiet = std::max<std::chrono::milliseconds>(2s, 2 * took);
    EXPECT_FALSE(SecondBoxWithin(copy, quiet)) << "a press on Button1 started a check while the box was open";
    EXPECT_EQ(ui::UdpDatagramsSent(), sent + 1) << "one check sends one probe: a press while the box was open sent more";

    // Once the listener has read a datagram, the next one is read only after the UI thread has
    // run that hand-over: all three are read only if hand-overs run while the box is open.
    const long long before = ui::UdpDatagramsRead();
    ASSERT_GE(before, 0) << "cannot read the datagram count";
    ASSERT_TRUE(ui::SendDatagrams(kPort, 3));
    EXPECT_TRUE(DatagramsReadWithin(before + 3, 30s)) << "hand-overs stopped while the box was open";
    EXPECT_TRUE(IsWindowVisible(box)) << "the box is still open";

    ui::DismissMessageBox(box);
    ASSERT_TRUE(ui::WaitUntilGone(box));
    // MessageBoxA enables the windows again just after its box is gone.
    const auto enabledBy = ui::Clock::now() + 10s;
    while (!IsWindowEnabled(copy.form) && ui::Clock::now() < enabledBy)
        Sleep(50);
    EXPECT_TRUE(IsWindowEnabled(copy.form)) << "the window takes input again";
    const auto [again, tookAgain] = PressAndWaitForBox(copy, true);
    ASSERT_NE(again, nullptr) << "the same click works once the box is gone";
    ui::DismissMessageBox(again);
    ASSERT_TRUE(ui::WaitUntilGone(again));
    CloseAndExpectExit(copy);
}

TEST(PlugcheckUi, ASecondCopyShowsTheBindErrorAndEndsWhileTheFirstGoesOn)
{
    Started first;
    ASSERT_NE(first.button, nullptr);

    ui::Program second(g_exe);
    HWND box = ui::WaitForWindow(second.Id(), kBoxClass);
    ASSERT_NE(box, nullptr) << "the second copy showed no box";
    const ui::MessageBoxContent content = ui::ReadMessageBox(box);
    EXPECT_EQ(content.text, kBindMessage);
    EXPECT_EQ(content.title, "plugcheck");
    EXPECT_TRUE(content.hasIcon) << "the error box has the error icon";
    EXPECT_EQ(ui::FindTopLevel(second.Id(), kFormClass), nullptr) << "no window for the second copy";

    ui::DismissMessageBox(box);
    const auto code = second.WaitForExit(ui::kPatience);
    ASSERT_TRUE(code.has_value()) << "the second copy did not end";
    EXPECT_EQ(*code, 0u);

    EXPECT_TRUE(first.program.Running());
    const auto [verdict, took] = PressAndWaitForBox(first);
    ASSERT_NE(verdict, nullptr);
    EXPECT_EQ(ui::ReadMessageBox(verdict).text, "Plug") << "the first copy still has its port";
    ui::DismissMessageBox(verdict);
    ASSERT_TRUE(ui::WaitUntilGone(verdict));
    CloseAndExpectExit(first);
}

// Wine's per-program DLL override: while it exists, plugcheck.exe cannot load WS2_32.DLL (this
// client, and the rest of Wine, still can). The lab's prefix is a private copy.
class Ws2_32DisabledForPlugcheck {
public:
    Ws2_32DisabledForPlugcheck()
    {
        HKEY key = nullptr;
        m_ok = RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
                   ERROR_SUCCESS &&
               RegSetValueExA(key, "ws2_32", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1) == ERROR_SUCCESS;
        if (key)
            RegCloseKey(key);
    }
    ~Ws2_32DisabledForPlugcheck()
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\plugcheck.exe");
    }
    bool Ok() const { return m_ok; }

private:
    static constexpr const char* kKey = "Software\\Wine\\AppDefaults\\plugcheck.exe\\DllOverrides";
    bool m_ok = false;
};

// Without the socket library the UDP component cannot be created, and its own message, not a
// layout read error, is what the user sees.
TEST(PlugcheckUi, WithoutTheSocketLibraryTheComponentsOwnMessageShowsAndTheProgramEnds)
{
    Ws2_32DisabledForPlugcheck disabled;
    ASSERT_TRUE(disabled.Ok());
    ui::Program copy(g_exe);

    HWND box = ui::WaitForWindow(copy.Id(), kBoxClass);
    ASSERT_NE(box, nullptr) << "no error box";
    const ui::MessageBoxContent content = ui::ReadMessageBox(box);
    EXPECT_EQ(content.text.rfind("Could not load the socket library WS2_32.DLL: ", 0), 0u) << content.text;
    EXPECT_EQ(content.title, "plugcheck");
    EXPECT_TRUE(content.hasIcon) << "the error box has the error icon";
    EXPECT_EQ(ui::FindTopLevel(copy.Id(), kFormClass), nullptr) << "no main window without the socket library";

    ui::DismissMessageBox(box);
    const auto code = copy.WaitForExit(ui::kPatience);
    ASSERT_TRUE(code.has_value()) << "the program did not end after the error box";
    EXPECT_EQ(*code, 0u);
}

// Runs only in a loopback-only lab (wine-lab --loopback-only): the broadcast has no route.
TEST(PlugcheckUiNoRoute, SocketErrorOrUnPlugAtOnce)
{
    Started copy;
    ASSERT_NE(copy.button, nullptr);
    const auto [box, took] = PressAndWaitForBox(copy);
    ASSERT_NE(box, nullptr);
    const ui::MessageBoxContent content = ui::ReadMessageBox(box);
    EXPECT_EQ(content.text, "Socket Error or UnPlug");
    EXPECT_EQ(content.title, "plugcheck");
    EXPECT_FALSE(content.hasIcon);
    EXPECT_LT(took, 1000ms) << "no waiting passes when the send fails";
    ui::DismissMessageBox(box);
    ASSERT_TRUE(ui::WaitUntilGone(box));
    CloseAndExpectExit(copy);
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: plugcheck_ui_tests [gtest options] /unix/path/to/plugcheck.exe\n");
        return 2;
    }
    g_exe = ui::WindowsPath(argv[1]);
    return RUN_ALL_TESTS();
}
