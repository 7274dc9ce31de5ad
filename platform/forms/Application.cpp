/*
 * Joins a windowing backend to the main thread's queue of handed-over calls, runs the event loop
 * for the main form and shows exceptions as message boxes. Initialize has to come before Run and
 * ShowMessage; Shutdown undoes it, after which Initialize may be called again. Shutdown is reached
 * from the exit handler and the destructor too, and a repeated call finds no components and no
 * backend left to release.
 */
#include "forms/Application.h"

#include "rtl/Synchronize.h"

#include <cstdio>
#include <cstdlib>

namespace {

TApplication g_application(nullptr);

void ShutdownAtExit()
{
    if (Application)
        Application->Shutdown();
}

} // namespace

TApplication* Application = &g_application;

std::string ExceptionBoxText(std::string_view message)
{
    std::string text(message);
    // "Port busy" gains a full stop, while "Failed!" stays as it is because '!' sorts below '.'.
    // The unsigned comparison lets a last byte of a UTF-8 letter, above 127, count as greater.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

TApplication::TApplication(TComponent* owner) : TComponent(owner), m_title(ExecutableTitle())
{
}

TApplication::~TApplication()
{
    Shutdown();
}

void TApplication::Initialize(std::unique_ptr<forms::Backend> backend)
{
    if (m_backend)
        throw Exception("The application is already initialised");
    if (!backend)
        throw Exception("The application needs a windowing backend");
    // The static registers the handler once, however often Initialize runs. Being registered after
    // the global object was built, it runs before that object's destructor.
    static const bool atExitRegistered = (std::atexit(ShutdownAtExit), true);
    (void)atExitRegistered;
    m_backend = std::move(backend);
    m_terminated = false;
    SetMainThread();
    forms::Backend* wakeTarget = m_backend.get();
    SetWakeMainThread([wakeTarget] { wakeTarget->WakeMainThread(); });
    m_backend->SetApplicationIcon("MAINICON");
}

void TApplication::Shutdown()
{
    // Forms first: their components (a UDP endpoint's listener thread) may still need the
    // wake-up and the backend while they stop.
    while (!Components().empty())
        delete Components().back();
    m_mainForm = nullptr;
    if (m_backend) {
        // The wake-up holds a bare pointer to the backend, so it is taken away before the backend
        // is destroyed. Calls still queued are run in between, while the backend exists.
        SetWakeMainThread({});
        CheckSynchronize();
        m_backend.reset();
    }
}

void TApplication::FormCreated(TForm* form)
{
    // The first form created becomes the main form; later ones take the place only once it has
    // been destroyed.
    if (!m_mainForm)
        m_mainForm = form;
}

void TApplication::FormDestroyed(TForm* form)
{
    if (m_mainForm == form)
        m_mainForm = nullptr;
}

void TApplication::Run()
{
    if (!m_backend)
        throw Exception("The application is not initialised");
    if (!m_mainForm)
        return;
    RunGuarded([this] { m_mainForm->Show(); });
    // Showing the form may already have called Terminate, whose Quit then came before there was a
    // loop to end; the flag keeps the loop from starting. An exception from Show is displayed and
    // does not prevent the loop.
    if (!m_terminated)
        m_backend->RunLoop();
}

void TApplication::ProcessMessages()
{
    if (m_backend)
        m_backend->ProcessPendingEvents();
    CheckSynchronize();
}

void TApplication::Terminate()
{
    m_terminated = true;
    if (m_backend)
        m_backend->Quit();
}

void TApplication::ShowException(const Exception& e)
{
    const std::string text = ExceptionBoxText(e.Message());
    if (m_backend)
        ShowBox(text, forms::BoxKind::Error);
    else
        std::fprintf(stderr, "%s: %s\n", m_title.c_str(), text.c_str());
}

void TApplication::ShowMessage(std::string_view text)
{
    if (!m_backend)
        throw Exception("The application is not initialised");
    ShowBox(text, forms::BoxKind::Plain);
}

void TApplication::ShowBox(std::string_view text, forms::BoxKind kind)
{
    // A count, not a flag, because a second box can open while the first is still up; the
    // destructor lowers it even when the backend throws.
    struct OpenWhileInScope {
        int& count;
        explicit OpenWhileInScope(int& c) : count(c) { ++count; }
        ~OpenWhileInScope() { --count; }
    } open(m_openBoxes);
    m_backend->ShowMessageBox(text, m_title, kind);
}

void TApplication::RunGuarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Exception& e) {
        ShowException(e);
    } catch (...) {
        // Anything thrown that is not an Exception has no message to read, so the box appears with
        // empty text.
        ShowException(Exception(""));
    }
}
