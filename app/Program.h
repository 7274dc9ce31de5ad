#pragma once
// The program: bring up the application and its main window, run until the window closes, and
// show whatever escapes start-up in the error box. Always returns 0, the process's exit code.
int RunProgram();

class TForm1;

// What a screen reader says of the main window beyond its captions ("Form1", "Button1", which
// the stored layout fixes): what the window is for, and what its button does.
void DescribeMainWindow(TForm1& form);
