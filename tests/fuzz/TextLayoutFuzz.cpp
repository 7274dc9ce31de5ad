// Fuzz target: the text layout parser and writer of tools/layoutc.
//
// The input is a .dfm text. It must compile or be refused with LayoutSyntaxError or
// LayoutWriteError (what layoutc reports with a line number); anything else is a finding. What
// compiles, the program's layout reader must read back as the same tree of objects and values.
// The reader creates objects by class name, so each class name is replaced by one of the same
// length that is registered ("R", "RR", ...), which keeps every byte of the stream's framing as
// layoutc wrote it; inherited and inline objects, which the reader refuses by design, become
// plain ones.
#include "FuzzCheck.h"
#include "LayoutWriter.h"
#include "TextLayoutParser.h"

#include "forms/FormStream.h"
#include "forms/LayoutReader.h"
#include "rtl/ClassRegistry.h"
#include "rtl/Exception.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Keeps every property it is given, in order.
class TRecord : public TComponent {
public:
    using TComponent::TComponent;
    void SetProperty(std::string_view name, const TValue& value, TComponent&) override
    {
        properties.push_back({std::string(name), {value}});
    }
    std::vector<TPropertyValue> properties;
};

std::string StandInClass(size_t length)
{
    return std::string(length, 'R');
}

void Normalise(LayoutObject& object)
{
    object.className = StandInClass(object.className.size());
    object.flags &= static_cast<uint8_t>(~(formstream::kFlagInherited | formstream::kFlagInline));
    for (LayoutObject& child : object.children)
        Normalise(child);
}

bool SameValue(const TValue& a, const TValue& b);

bool SameProperties(const std::vector<TPropertyValue>& a, const std::vector<TPropertyValue>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || !SameValue(a[i].Value(), b[i].Value()))
            return false;
    return true;
}

bool SameValue(const TValue& a, const TValue& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case TValue::Kind::Nil: return true;
    case TValue::Kind::Integer: return a.integer == b.integer;
    case TValue::Kind::Double: return a.real == b.real || (std::isnan(a.real) && std::isnan(b.real));
    case TValue::Kind::String:
    case TValue::Kind::Ident: return a.text == b.text;
    case TValue::Kind::Boolean: return a.boolean == b.boolean;
    case TValue::Kind::Set: return a.set == b.set;
    case TValue::Kind::Binary: return a.binary == b.binary;
    case TValue::Kind::List:
        if (a.list.size() != b.list.size())
            return false;
        for (size_t i = 0; i < a.list.size(); ++i)
            if (!SameValue(a.list[i], b.list[i]))
                return false;
        return true;
    case TValue::Kind::Collection:
        if (a.items.size() != b.items.size())
            return false;
        for (size_t i = 0; i < a.items.size(); ++i)
            if (!SameProperties(a.items[i].properties, b.items[i].properties))
                return false;
        return true;
    }
    return false;
}

// The objects below the root in the order the reader creates them (depth first).
void Flatten(const LayoutObject& object, std::vector<const LayoutObject*>& out)
{
    for (const LayoutObject& child : object.children) {
        out.push_back(&child);
        Flatten(child, out);
    }
}

void CheckReadBack(LayoutObject expected)
{
    Normalise(expected);
    const std::vector<uint8_t> bytes = WriteBinaryLayout(expected);

    TRecord root(nullptr);
    try {
        ReadLayout(bytes, root);
    } catch (const Exception& e) {
        std::fprintf(stderr, "the reader refused what layoutc wrote: %s\n", e.Message().c_str());
        FUZZ_CHECK(false, "a compiled layout does not read back");
    }
    FUZZ_CHECK(root.Name() == expected.name, "the root's name changed");
    FUZZ_CHECK(SameProperties(root.properties, expected.properties), "the root's properties changed");
    std::vector<const LayoutObject*> objects;
    Flatten(expected, objects);
    FUZZ_CHECK(root.Components().size() == objects.size(), "objects were lost or added");
    for (size_t i = 0; i < objects.size(); ++i) {
        const auto* record = dynamic_cast<const TRecord*>(root.Components()[i]);
        FUZZ_CHECK(record != nullptr, "an object of another class was made");
        FUZZ_CHECK(record->Name() == objects[i]->name, "an object's name changed");
        FUZZ_CHECK(SameProperties(record->properties, objects[i]->properties), "an object's properties changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (size_t length = 1; length <= 255; ++length)
        RegisterComponent<TRecord> registration(StandInClass(length));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    LayoutObject parsed;
    try {
        parsed = ParseTextLayout(text);
        (void)WriteBinaryLayout(parsed);
    } catch (const LayoutSyntaxError&) {
        return 0;
    } catch (const LayoutWriteError&) {
        return 0;
    }
    CheckReadBack(std::move(parsed));
    return 0;
}
