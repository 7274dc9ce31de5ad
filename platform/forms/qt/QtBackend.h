#pragma once
// The Qt 6 Widgets backend of the form library (Linux). No Qt header here: the classes live in
// QtBackend.cpp, and the program reaches them only through forms::Backend.
#include "forms/FormsBackend.h"

#include <memory>

namespace forms {

// Creates the QApplication. Raises Exception with a one-line explanation when there is no
// display to open (no DISPLAY / WAYLAND_DISPLAY for the chosen platform plugin), instead of
// letting Qt abort the process.
std::unique_ptr<Backend> CreateQtBackend();

} // namespace forms
