#pragma once
// A property value as the stored layout carries it, before it is applied to a component.
#include <cstdint>
#include <string>
#include <vector>

struct TValue;

struct TPropertyValue {
    std::string name; // may be dotted for a nested object's property, e.g. "Font.Height"
    std::vector<TValue> value; // exactly one element; a vector only because TValue is incomplete here
    const TValue& Value() const { return value.front(); }
};

// One item of a stored collection: its properties in stored order.
struct TCollectionItemValue {
    std::vector<TPropertyValue> properties;
};

struct TValue {
    enum class Kind { Nil, Integer, Double, String, Ident, Boolean, Set, Collection, Binary, List };

    Kind kind = Kind::Nil;
    int64_t integer = 0;
    double real = 0.0;
    bool boolean = false;
    std::string text;                        // String and Ident
    std::vector<std::string> set;            // Set: the member identifiers
    std::vector<TCollectionItemValue> items; // Collection
    std::vector<uint8_t> binary;             // Binary
    std::vector<TValue> list;                // List

    static TValue Int(int64_t v) { TValue t; t.kind = Kind::Integer; t.integer = v; return t; }
    static TValue Str(std::string v) { TValue t; t.kind = Kind::String; t.text = std::move(v); return t; }
    static TValue Id(std::string v) { TValue t; t.kind = Kind::Ident; t.text = std::move(v); return t; }
    static TValue Bool(bool v) { TValue t; t.kind = Kind::Boolean; t.boolean = v; return t; }
    static TValue SetOf(std::vector<std::string> v) { TValue t; t.kind = Kind::Set; t.set = std::move(v); return t; }
    static TValue CollectionOf(std::vector<TCollectionItemValue> v) { TValue t; t.kind = Kind::Collection; t.items = std::move(v); return t; }
};

// A readable name for a kind, for error messages.
const char* KindName(TValue::Kind kind);
