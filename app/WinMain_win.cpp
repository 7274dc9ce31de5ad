// The Windows entry point of the GUI-subsystem program. The program's own code ignores all four
// arguments: the form library applies the process's show state to the main window by itself.
#include "Program.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return RunProgram();
}
