#pragma once
// Component classes that the layout reader may create, by class name.
#include <functional>
#include <string>
#include <string_view>

class TComponent;

using TComponentFactory = std::function<TComponent*(TComponent* owner)>;

// (Not called RegisterClass: windows.h takes that name for a macro.)
// Registers `factory` under `className` (e.g. "TButton"). A second registration replaces the first.
void RegisterComponentClass(std::string className, TComponentFactory factory);

// Creates an instance owned by `owner`; raises EClassNotFound naming the class when it is unknown.
TComponent* CreateComponent(std::string_view className, TComponent* owner);
bool IsClassRegistered(std::string_view className);

// Registers class T under `name` at static initialisation: `static RegisterComponent<TButton> reg("TButton");`
template <class T>
struct RegisterComponent {
    explicit RegisterComponent(std::string name)
    {
        RegisterComponentClass(std::move(name), [](TComponent* owner) -> TComponent* { return new T(owner); });
    }
};
