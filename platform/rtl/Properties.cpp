/*
 * Checked readers for stored property values: each compares the value's kind with the one it
 * needs, then returns the matching member or raises EPropertyError naming the property. Nothing is
 * converted between kinds, so an integer is refused where a string is wanted.
 */
#include "Properties.h"

const char* KindName(TValue::Kind kind)
{
    switch (kind) {
    case TValue::Kind::Nil: return "nil";
    case TValue::Kind::Integer: return "integer";
    case TValue::Kind::Double: return "floating-point number";
    case TValue::Kind::String: return "string";
    case TValue::Kind::Ident: return "identifier";
    case TValue::Kind::Boolean: return "boolean";
    case TValue::Kind::Set: return "set";
    case TValue::Kind::Collection: return "collection";
    case TValue::Kind::Binary: return "binary data";
    case TValue::Kind::List: return "list";
    }
    // Reached only when the kind matches none of the cases above.
    return "unknown";
}

namespace {

[[noreturn]] void WrongKind(const TValue& value, std::string_view property, const char* wanted)
{
    throw EPropertyError("Property '" + std::string(property) + "' needs " + wanted + ", not " +
                         KindName(value.kind));
}

} // namespace

int64_t IntegerValue(const TValue& value, std::string_view property, int64_t min, int64_t max)
{
    if (value.kind != TValue::Kind::Integer)
        WrongKind(value, property, "an integer");
    // Both bounds are allowed: with 0..10, 10 passes and 11 raises. TComponent::SetProperty relies
    // on this check to narrow the result to int without loss.
    if (value.integer < min || value.integer > max)
        throw EPropertyError("Property '" + std::string(property) + "' value " + std::to_string(value.integer) +
                             " is out of range " + std::to_string(min) + ".." + std::to_string(max));
    return value.integer;
}

std::string StringValue(const TValue& value, std::string_view property)
{
    if (value.kind != TValue::Kind::String)
        WrongKind(value, property, "a string");
    return value.text;
}

bool BooleanValue(const TValue& value, std::string_view property)
{
    if (value.kind != TValue::Kind::Boolean)
        WrongKind(value, property, "a boolean");
    return value.boolean;
}

std::string IdentValue(const TValue& value, std::string_view property)
{
    // Identifiers and strings share the text member, so only the kind tells them apart; a quoted
    // string is not accepted as an identifier.
    if (value.kind != TValue::Kind::Ident)
        WrongKind(value, property, "an identifier");
    return value.text;
}
