// Kept apart from Application.cpp so that a program or test that always passes its own backend
// does not need a platform backend linked in.
#include "forms/Application.h"

void TApplication::Initialize()
{
    Initialize(forms::CreateDefaultBackend());
}
