/*
 * Starts a program, finds its top-level windows by process id and class, reads and dismisses
 * message boxes, presses buttons and saves screenshots. A Program supplies the process id,
 * WaitForWindow or FindTopLevel turns it into a window handle, and most other calls take such a
 * handle. Window searches pass a struct through the enumeration's LPARAM, and the callback leaves
 * its result there. A second group needs no window: it binds or sends on short-lived UDP sockets
 * and reads the kernel's datagram counters through Wine's drive Z:. Nothing is kept between calls
 * except the process handles inside Program.
 */
#include "UiDriver.h"

#include <winsock2.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ui {
namespace {

constexpr std::chrono::milliseconds kStep{50}; // how often a wait looks again at the windows

// Calls use(socket, ip:port) with a fresh UDP socket, Winsock started around it; false when there
// is no socket, else what `use` returns.
template <class Use>
bool WithUdpSocket(unsigned short port, unsigned long hostOrderIp, Use&& use)
{
    // Each successful WSAStartup needs its own WSACleanup, so the only early return is the one
    // where the start failed.
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(hostOrderIp);
    // The short circuit keeps `use` from ever seeing an invalid socket. The socket is closed
    // before WSACleanup, which ends Winsock for this call.
    const bool ok = s != INVALID_SOCKET && use(s, address);
    if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
    return ok;
}

// Input and result of one enumeration: pid and windowClass are what to look for. Visit fills
// `found`, CountVisit fills `count`, and each leaves the other field at its default.
struct Search {
    DWORD pid;
    const char* windowClass;
    HWND found = nullptr;
    int count = 0;
};

// Hidden windows do not match, and the class name is compared without regard to case.
bool Matches(HWND window, const Search& search)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return pid == search.pid && IsWindowVisible(window) && lstrcmpiA(name, search.windowClass) == 0;
}

BOOL CALLBACK Visit(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    if (Matches(window, *search)) {
        search->found = window;
        // FALSE stops the enumeration at the first match. EnumWindows then returns FALSE as well,
        // so FindTopLevel reads `found` and ignores the return value.
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CountVisit(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    if (Matches(window, *search))
        ++search->count;
    return TRUE;
}

BOOL CALLBACK ShowsIcon(HWND child, LPARAM param)
{
    char name[16] = {};
    GetClassNameA(child, name, sizeof name);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    // SS_ICON is a value within the type bits, not a bit of its own: it is 3 and SS_CENTER is 1,
    // so a plain bit test would also accept centred text. The icon handle is asked for too, since
    // a static can have the style without an icon set.
    if (lstrcmpiA(name, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child) &&
        SendMessageA(child, STM_GETICON, 0, 0) != 0) {
        *reinterpret_cast<bool*>(param) = true;
        return FALSE;
    }
    return TRUE;
}

} // namespace

Program::Program(const std::string& exePath)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The quotes keep a path with spaces together as the first argument. CreateProcess wants a
    // writable command line, hence data() on a local string. When the start fails the constructor
    // throws, so the destructor does not run and no handle is closed.
    std::string commandLine = "\"" + exePath + "\"";
    if (!CreateProcessA(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &m_info))
        throw std::runtime_error("cannot start " + exePath + " (error " + std::to_string(GetLastError()) + ")");
}

Program::~Program()
{
    if (Running()) {
        TerminateProcess(m_info.hProcess, 1);
        // TerminateProcess only requests the end, so this gives the process up to ten seconds to
        // be really gone. The handles must stay open until then.
        WaitForSingleObject(m_info.hProcess, 10000);
    }
    CloseHandle(m_info.hThread);
    CloseHandle(m_info.hProcess);
}

bool Program::Running() const
{
    // A process handle is signalled once the process has ended, so a wait of zero milliseconds is
    // a plain query. Unlike a look at the exit code, it cannot confuse a program that returned 259
    // with STILL_ACTIVE.
    return WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> Program::WaitForExit(std::chrono::milliseconds limit) const
{
    if (WaitForSingleObject(m_info.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(m_info.hProcess, &code);
    return code;
}

HWND FindTopLevel(DWORD pid, const char* windowClass)
{
    Search search{pid, windowClass};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForWindow(DWORD pid, const char* windowClass, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // The search comes before the deadline check, so even a limit of zero looks once. With a
        // limit of 120 ms it looks at about 0, 50, 100 and 150 ms, then gives up with null.
        if (HWND window = FindTopLevel(pid, windowClass))
            return window;
        if (Clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(kStep);
    }
}

bool WaitUntilGone(HWND window, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    // Asks whether the window exists, not whether it shows: one that is merely hidden still counts
    // as there.
    while (IsWindow(window)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kStep);
    }
    return true;
}

std::string WindowText(HWND window)
{
    // Longer text is cut to 1023 bytes; a window without text gives an empty string.
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

MessageBoxContent ReadMessageBox(HWND box)
{
    MessageBoxContent content;
    content.title = WindowText(box);
    // A standard message box shows its text in the static control with id 0xFFFF; its icon, when
    // it has one, in an SS_ICON static (whose id differs between Windows and Wine).
    content.text = WindowText(GetDlgItem(box, 0xFFFF));
    EnumChildWindows(box, ShowsIcon, reinterpret_cast<LPARAM>(&content.hasIcon));
    return content;
}

void DismissMessageBox(HWND box)
{
    // This is the message the OK button itself would send to its box. It is posted, so the call
    // returns before the box has closed; use WaitUntilGone to be sure of that.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

void Click(HWND window)
{
    // Absolute coordinates run from 0 to 65535 across the primary screen.
    RECT r;
    GetWindowRect(window, &r);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // Dividing by width - 1 makes the last pixel reach the end of the range: on a screen 1920
    // wide, pixel 1919 gives 65535 and pixel 960 gives 32785.
    const LONG x = MulDiv((r.left + r.right) / 2, 65535, width - 1);
    const LONG y = MulDiv((r.top + r.bottom) / 2, 65535, height - 1);
    INPUT input[3] = {};
    for (INPUT& i : input) {
        i.type = INPUT_MOUSE;
        i.mi.dx = x;
        i.mi.dy = y;
    }
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    // The three events go in as one batch, so no other input gets between move, press and release.
    // The return value is the number inserted.
    if (SendInput(3, input, sizeof(INPUT)) != 3)
        throw std::runtime_error("SendInput failed (error " + std::to_string(GetLastError()) + ")");
}

void Press(HWND button)
{
    PostMessageA(button, BM_CLICK, 0, 0);
}

bool PressAndWait(HWND button, std::chrono::milliseconds limit)
{
    DWORD_PTR result = 0;
    // Zero means a timeout or a failed send. A timeout only ends the waiting here; the program
    // goes on handling the press.
    return SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, static_cast<UINT>(limit.count()), &result) != 0;
}

RECT RectInClient(HWND parent, HWND child)
{
    RECT r;
    GetWindowRect(child, &r);
    // A null source window means screen coordinates, and the RECT is passed as its two corner
    // points. With the parent's client area starting at (100, 200), a child corner at (110, 220)
    // becomes (10, 20).
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool SaveWindowImage(HWND window, const std::string& path)
{
    RECT r;
    GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The copy comes from the screen, so anything lying over the window is in the picture too.
    bool ok = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != 0;
    // GetDIBits below requires that the bitmap is not selected into a device context.
    SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height; // bottom-up, as BMP files store rows
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::string pixels(stride * static_cast<DWORD>(height), '\0');
    ok = ok && GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                         reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == height;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!ok)
        return false;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42; // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    ok = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&info, sizeof info, 1, out) == 1 &&
         std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    // fclose stands first so that the file is closed even after a failed write, and an error in
    // flushing the last bytes counts as failure.
    return std::fclose(out) == 0 && ok;
}

int CountTopLevel(DWORD pid, const char* windowClass)
{
    Search search{pid, windowClass};
    EnumWindows(CountVisit, reinterpret_cast<LPARAM>(&search));
    return search.count;
}

bool UdpPortIsFree(unsigned short port)
{
    return WithUdpSocket(port, INADDR_ANY, [](SOCKET s, const sockaddr_in& address) {
        return bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    });
}

namespace {

// A counter of the Udp line in /proc/net/snmp, found by its name in the line of names above it;
// -1 when it cannot be read. Wine's drive Z: is the Unix root; /proc/net follows the reader's
// network namespace, which is the lab host's.
long long UdpCounter(const char* name)
{
    FILE* f = std::fopen("Z:\\proc\\net\\snmp", "r");
    if (!f)
        return -1;
    char names[1024], values[1024];
    long long value = -1;
    // Lines are taken in pairs, names above values. The colon in the prefix test keeps a line
    // starting with "UdpLite:" from passing as the Udp one.
    while (value < 0 && std::fgets(names, sizeof names, f) && std::fgets(values, sizeof values, f)) {
        if (std::strncmp(names, "Udp:", 4) != 0 || std::strncmp(values, "Udp:", 4) != 0)
            continue;
        std::istringstream nameWords(names + 4), valueWords(values + 4);
        std::string word;
        long long number = 0;
        // Names and numbers advance in step, so the number just read belongs to `word`. For "Udp:
        // InDatagrams NoPorts" above "Udp: 7 2", NoPorts gives 2.
        while (nameWords >> word && valueWords >> number) {
            if (word == name) {
                value = number;
                break;
            }
        }
    }
    std::fclose(f);
    return value;
}

} // namespace

long long UdpDatagramsRead()
{
    return UdpCounter("InDatagrams");
}

long long UdpDatagramsSent()
{
    return UdpCounter("OutDatagrams");
}

bool SendDatagrams(unsigned short port, int count)
{
    return WithUdpSocket(port, INADDR_LOOPBACK, [count](SOCKET s, const sockaddr_in& address) {
        // Stops at the first failure. A count of zero sends nothing and succeeds if the socket
        // could be made. Success means handed to the system, not read by a receiver.
        bool sent = true;
        for (int i = 0; sent && i < count; ++i)
            sent = sendto(s, "ping", 4, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 4;
        return sent;
    });
}

std::string WindowsPath(const std::string& unixPath)
{
    // Expects an absolute path: "/tmp/a" becomes "Z:\tmp\a", while one without the leading slash
    // would be relative to the drive's current directory.
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace ui
