#include "Program.h"

#include "Unit1.h"
#include "forms/Application.h"
#include "rtl/Exception.h"

int RunProgram()
{
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    } catch (...) {
        // Something that is not ours: still tell the user that start-up failed.
        try {
            throw Exception("");
        } catch (const Exception& e) {
            Application->ShowException(e);
        }
    }
    // Tear the application down here, while the window system's libraries are still whole:
    // the window goes first (its endpoint stops listening and frees the port), then the backend.
    Application->Shutdown();
    return 0;
}
