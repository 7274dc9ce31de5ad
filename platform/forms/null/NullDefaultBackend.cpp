// The default backend of a build without a windowing system (for example the sanitizer builds).
#include "forms/Application.h"
#include "forms/null/NullBackend.h"

std::unique_ptr<forms::Backend> forms::CreateDefaultBackend()
{
    return std::make_unique<NullBackend>();
}
