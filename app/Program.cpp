#include "Program.h"

#include "Unit1.h"
#include "forms/Application.h"
#include "rtl/Exception.h"

void DescribeMainWindow(TForm1& form)
{
    form.SetHint("Checks whether this computer's network link works");
    form.Button1->SetHint("Broadcasts this computer's name on UDP port 4000 and listens one second for it to come "
                          "back: a box then says Plug, or Socket Error or UnPlug when it cannot be sent");
}

int RunProgram()
{
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        DescribeMainWindow(*Form1);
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
