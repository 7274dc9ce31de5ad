#pragma once
// The application object: owns the forms, runs the event loop, shows boxes, and wakes the UI
// thread for hand-overs from other threads (rtl/Synchronize.h).
//
//   Application->Initialize();               // picks the platform's backend
//   Application->CreateForm(Form1);          // Form1 is set before the layout is read
//   Application->Run();                      // until the main form closes
//
// The global Application exists from static initialisation on. Call Application->Shutdown()
// before main returns: it frees the forms (and so their components) first and only then takes
// the backend down, while the window system's libraries are whole. Initialize also registers a
// last-resort Shutdown at exit, but by then a windowing library may already have torn down
// statics it made lazily after Initialize.
#include "forms/Form.h"
#include "forms/FormsBackend.h"
#include "rtl/Component.h"
#include "rtl/Exception.h"

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* owner);
    ~TApplication() override; // runs Shutdown

    // Brings up the platform's backend (forms::CreateDefaultBackend) and installs the hand-over
    // wake-up. Raises when already initialised, or when there is no display to open.
    void Initialize();
    // The same with a given backend (tests use a recording one).
    void Initialize(std::unique_ptr<forms::Backend> backend);
    // Frees every form, removes the wake-up and drops the backend. Initialize may follow again.
    void Shutdown();
    bool Initialized() const { return m_backend != nullptr; }

    // Creates a form of class T owned by the application. `reference` points at the new form
    // before its constructor runs, so handlers reached during construction find it; it is reset
    // to nullptr when the constructor raises. The first form created becomes the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        static_assert(std::is_base_of_v<TForm, T>, "CreateForm makes forms");
        void* memory = ::operator new(sizeof(T));
        reference = static_cast<T*>(memory);
        try {
            new (memory) T(this);
        } catch (...) {
            reference = nullptr;
            ::operator delete(memory);
            throw;
        }
        FormCreated(reference);
    }

    // Shows the main form and handles events until it closes (or Terminate is called).
    // Exceptions that handlers let escape are shown in the error box and the loop goes on.
    void Run();
    // Handles every pending event (input, painting, wake-ups), then runs queued hand-overs.
    void ProcessMessages();
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // The error box: modal, error icon, one OK, captioned with Title; text per ExceptionBoxText.
    // Without a backend (no display) the text goes to stderr as one line.
    void ShowException(const Exception& e);
    // A modal box with `text`, no icon and one OK, centred on the screen and captioned with
    // Title. Hand-overs and input to the program's windows keep running while it is open.
    void ShowMessage(std::string_view text);
    // Runs `fn`; anything it throws is shown in the error box (a non-Exception as an empty one).
    void RunGuarded(const std::function<void()>& fn);
    // Whether one of the program's boxes is open. While one is, a press that still reaches a
    // button starts nothing (TButton): the window system keeps the mouse and the keyboard away,
    // but not an accessibility action or a message another program sends to the button.
    bool BoxOpen() const { return m_openBoxes > 0; }

    // The caption of the program's boxes; by default the executable's file name without extension.
    const std::string& Title() const { return m_title; }
    void SetTitle(std::string title) { m_title = std::move(title); }

    TForm* MainForm() const { return m_mainForm; }
    forms::Backend* Backend() const { return m_backend.get(); }

    // For TForm's destructor.
    void FormDestroyed(TForm* form);

private:
    void FormCreated(TForm* form);
    void ShowBox(std::string_view text, forms::BoxKind kind);

    std::unique_ptr<forms::Backend> m_backend;
    std::string m_title;
    TForm* m_mainForm = nullptr;
    bool m_terminated = false;
    int m_openBoxes = 0; // boxes can nest: a hand-over may show one while another is open
};

extern TApplication* Application;

// The error box's text for an exception message: the message, with "." added when it is not
// empty and its last character (as an unsigned byte) sorts above '.'.
std::string ExceptionBoxText(std::string_view message);

// The executable's file name without folder and extension ("plugcheck").
std::string ExecutableTitle();

namespace forms {
// The platform's backend; defined by the backend library the program links (qt/, win32/, null/).
std::unique_ptr<Backend> CreateDefaultBackend();
} // namespace forms
