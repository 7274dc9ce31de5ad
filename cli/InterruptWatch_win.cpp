// Windows: a console control handler, which the system runs on a thread of its own.
#include "InterruptWatch.h"

#include <windows.h>

#include <atomic>

namespace cli {
namespace {

std::atomic<InterruptWatch*> g_watch{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event)
{
    InterruptWatch* watch = g_watch.load();
    if (!watch || (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT))
        return FALSE;
    OnInterrupt(*watch);
    return TRUE;
}

} // namespace

struct InterruptWatch::Platform {};

InterruptWatch::InterruptWatch()
{
    g_watch = this;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch()
{
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_watch = nullptr;
}

} // namespace cli
