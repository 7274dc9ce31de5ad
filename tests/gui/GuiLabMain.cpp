// main() for the window's tests: the lab's user namespace first (while the process has one
// thread), then the program's Application on Qt's offscreen platform.
#include "Lab.h"
#include "forms/Application.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    lab::EnterUserNamespaceIfUnprivileged();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    Application->Initialize();
    const int result = RUN_ALL_TESTS();
    Application->Shutdown();
    return result;
}
