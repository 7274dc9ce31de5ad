#pragma once
// The Win32 backend of the form library (Windows). No Windows header here: the classes live in
// Win32Backend.cpp and Win32Window.cpp, and the program reaches them only through forms::Backend.
#include "forms/FormsBackend.h"

#include <memory>

namespace forms {

// Registers the window class and creates the hidden message-only window that receives the
// hand-over wake-ups. One at a time per process: raises Exception when one exists already.
std::unique_ptr<Backend> CreateWin32Backend();

} // namespace forms
