#pragma once
// Helpers for SetProperty overrides: checked conversions from a stored value, and the binding of
// an event property to the root's published method.
#include "Component.h"
#include "Exception.h"

#include <any>
#include <functional>
#include <string>
#include <string_view>

class EPropertyError : public Exception {
public:
    using Exception::Exception;
};

// The value as an integer in [min, max]; raises EPropertyError naming `property` otherwise.
int64_t IntegerValue(const TValue& value, std::string_view property, int64_t min, int64_t max);
std::string StringValue(const TValue& value, std::string_view property);
bool BooleanValue(const TValue& value, std::string_view property);
std::string IdentValue(const TValue& value, std::string_view property);

// The handler that an event property names, looked up in the root's published methods.
// Raises EPropertyError when the root has no such method or its type does not fit the event.
template <class Event>
Event ResolveEvent(const TValue& value, std::string_view property, TComponent& root)
{
    const std::string method = IdentValue(value, property);
    const std::any* found = root.FindMethod(method);
    if (!found)
        throw EPropertyError("Method '" + method + "' for " + std::string(property) + " is not published by '" +
                             root.Name() + "'");
    const Event* handler = std::any_cast<Event>(found);
    if (!handler)
        throw EPropertyError("Method '" + method + "' does not fit the type of " + std::string(property));
    return *handler;
}

class TObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;
