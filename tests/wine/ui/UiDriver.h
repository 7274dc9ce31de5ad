#pragma once
// A small Win32 UI-automation client for the program's tests: starts plugcheck.exe, finds its
// windows by process, presses buttons, reads message boxes and dismisses them. Everything that
// waits is bounded.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

namespace ui {

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::seconds kPatience{90}; // a Wine process start can take long under emulation

// A running copy of the program. The destructor ends it if it still runs.
class Program {
public:
    explicit Program(const std::string& exePath);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    DWORD Id() const { return m_info.dwProcessId; }
    bool Running() const;
    // The exit code once it has ended within `limit`; nothing when it still runs.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds limit) const;

private:
    PROCESS_INFORMATION m_info{};
};

// A visible top-level window of process `pid` with the given class ("#32770" for message boxes),
// waiting up to `limit` for one to appear.
HWND WaitForWindow(DWORD pid, const char* windowClass, std::chrono::milliseconds limit = kPatience);
// The same without waiting.
HWND FindTopLevel(DWORD pid, const char* windowClass);
// Waits until `window` is gone; false when it is still there after `limit`.
bool WaitUntilGone(HWND window, std::chrono::milliseconds limit = kPatience);

std::string WindowText(HWND window);

struct MessageBoxContent {
    std::string title;
    std::string text;
    bool hasIcon = false;
};
// The title, the text and whether it shows an icon, of a standard message box.
MessageBoxContent ReadMessageBox(HWND box);
// Presses OK, as a user would.
void DismissMessageBox(HWND box);

// Clicks the middle of `window` with real mouse input (SendInput), as a user would: the click
// goes wherever the system sends a click at that point, and a disabled window takes none. The
// caller does not wait for the handler behind it.
void Click(HWND window);
// Presses a button by posting BM_CLICK straight to it: no input path to wait for, so a test can
// time what the program does after the press. A disabled window takes it all the same.
void Press(HWND button);
// Sends BM_CLICK to a button, as an automation client does, and waits until the program has
// handled it; false when it is still busy with it after `limit` (the press started something
// that waits, such as a check and its box).
bool PressAndWait(HWND button, std::chrono::milliseconds limit);
// How many visible top-level windows of process `pid` have the given class.
int CountTopLevel(DWORD pid, const char* windowClass);

// `child`'s rectangle in `parent`'s client coordinates.
RECT RectInClient(HWND parent, HWND child);
// Writes what the screen shows of `window` (frame included) to `path` as a 24-bit BMP file.
bool SaveWindowImage(HWND window, const std::string& path);

// Whether a fresh UDP socket can bind all local addresses at `port` (closed again at once).
bool UdpPortIsFree(unsigned short port);

// UDP datagrams that programs of this network namespace have read so far (the kernel counts a
// datagram when it is read, not when it arrives); -1 when the count cannot be read.
long long UdpDatagramsRead();
// UDP datagrams that programs of this network namespace have sent so far (each check sends one
// probe); -1 when the count cannot be read.
long long UdpDatagramsSent();
// Sends `count` datagrams of four bytes to 127.0.0.1:`port`; false when one could not be sent.
bool SendDatagrams(unsigned short port, int count);

// The program's path from a Unix path: Wine's drive Z: is the Unix root.
std::string WindowsPath(const std::string& unixPath);

} // namespace ui
