// The Linux entry point. The program takes no command line.
#include "Program.h"

int main()
{
    return RunProgram();
}
