#pragma once
// The program: bring up the application and its main window, run until the window closes, and
// show whatever escapes start-up in the error box. Always returns 0, the process's exit code.
int RunProgram();
