/*
 * Walks a binary form stream once from front to back and builds the component tree while reading,
 * with no intermediate tree. A cursor-based reader decodes each value, hands it to the component
 * as a property, and recurses into child objects, keeping the current object path and property
 * name so that a fault can say where it happened. Components are recorded as they are made; if
 * reading throws, they are unbound and deleted in reverse order. Loaded() calls wait until the
 * whole stream has been applied.
 */
#include "forms/LayoutReader.h"

#include "forms/Control.h"
#include "forms/FormStream.h"
#include "rtl/ClassRegistry.h"
#include "rtl/Exception.h"
#include "rtl/Resources.h"
#include "rtl/Utf16.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using formstream::kMaxDepth;
using formstream::ValueTag;

// x * 2^e by multiplying with exact powers of two (std::ldexp's code lives in libm, which the
// window otherwise barely touches: calling it maps more of libm's pages into every window).
double TimesPowerOfTwo(double x, int e)
{
    // Both loops bring e into -1000..1000, so the biased exponent e + 1023 lies in 23..2023 and
    // the bits built below form a normal power of two. Results too large for a double end as
    // infinity, results too small as zero.
    for (; e > 1000; e -= 1000)
        x *= 0x1p1000;
    for (; e < -1000; e += 1000)
        x *= 0x1p-1000;
    return x * std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52);
}

// 80-bit extended: 64-bit mantissa with an explicit integer bit, then sign and 15-bit exponent.
double ExtendedToDouble(uint64_t mantissa, uint16_t signExponent)
{
    // The mantissa counts as a 64-bit integer, hence the extra 63 taken off the exponent bias. For
    // 1.0 the mantissa is 2^63 and the exponent 16383, so the scale is 2^-63 and the product is 1.
    const bool negative = (signExponent & 0x8000) != 0;
    const int exponent = signExponent & 0x7FFF;
    double value;
    // An exponent of all ones marks infinity or NaN. The shift drops the explicit integer bit, so
    // just the fraction bits decide which.
    if (exponent == 0x7FFF)
        value = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
    else
        value = TimesPowerOfTwo(static_cast<double>(mantissa), exponent - 16383 - 63);
    return negative ? -value : value;
}

// A cursor over the bytes. m_pos stays at or below the stream size, because bytes are consumed
// after Need or PeekByte has shown they are there.
class Reader {
public:
    Reader(std::span<const uint8_t> bytes, TComponent& root) : m_bytes(bytes), m_root(root) {}

    void ReadRoot(std::string_view expectedClass)
    {
        if (m_bytes.size() < 4 || std::memcmp(m_bytes.data(), formstream::kSignature, 4) != 0)
            Fail("not a binary form stream (the signature TPF0 is missing)", 0);
        m_pos = 4;
        // The offset is kept before the prefix and names are consumed, so a class mismatch points
        // at the start of the object.
        const size_t at = m_pos;
        ReadPrefix();
        const std::string className = ShortString();
        const std::string name = ShortString();
        if (!expectedClass.empty() && className != expectedClass)
            Fail("the layout is for class " + className + ", not " + std::string(expectedClass), at);
        m_root.SetName(name);
        m_path = name;
        ReadProperties(m_root);
        // A root that is no TControl gives a null parent here; its children are still created, but
        // not parented.
        ReadChildren(dynamic_cast<TControl*>(&m_root), 1);
    }

    // Components made so far, in creation order.
    std::vector<TComponent*> created;

private:
    // Builds the location from the current path and property, so m_path and m_property must be up
    // to date before anything that can fail. Before the root's name is known the place is just
    // "layout".
    [[noreturn]] void Fail(const std::string& what, size_t offset) const
    {
        std::string where = m_path.empty() ? "layout" : m_path;
        if (!m_property.empty())
            where += "." + m_property;
        throw EReadError("Error reading " + where + " at byte " + std::to_string(offset) + ": " + what);
    }

    void Need(size_t count) const
    {
        // Compares with the bytes left instead of adding count to m_pos, which could wrap around
        // for a huge count.
        if (m_bytes.size() - m_pos < count)
            Fail("the stream ends early (" + std::to_string(count) + " more bytes needed, " +
                     std::to_string(m_bytes.size() - m_pos) + " left)",
                 m_pos);
    }

    uint8_t PeekByte() const
    {
        Need(1);
        return m_bytes[m_pos];
    }

    uint8_t Byte()
    {
        Need(1);
        return m_bytes[m_pos++];
    }

    // Assembles up to 8 bytes, lowest first: 34 12 gives 0x1234. The result is unsigned; callers
    // cast to the stored width to get the sign back.
    uint64_t LittleEndian(size_t count)
    {
        Need(count);
        uint64_t v = 0;
        for (size_t i = 0; i < count; ++i)
            v |= static_cast<uint64_t>(m_bytes[m_pos + i]) << (8 * i);
        m_pos += count;
        return v;
    }

    std::string Bytes(size_t count)
    {
        // Checked before the string is built, so a damaged length fails here instead of causing a
        // large allocation.
        Need(count);
        std::string s(reinterpret_cast<const char*>(m_bytes.data() + m_pos), count);
        m_pos += count;
        return s;
    }

    std::string ShortString() { return Bytes(Byte()); }
    std::string LongString() { return Bytes(static_cast<size_t>(LittleEndian(4))); }

    void ReadPrefix()
    {
        // A byte below 0xF0 is the class name's length, so it is left unread for ShortString.
        if ((PeekByte() & 0xF0) != formstream::kPrefixMarker)
            return;
        const size_t at = m_pos;
        const uint8_t flags = Byte() & 0x0F;
        if (flags & (formstream::kFlagInherited | formstream::kFlagInline))
            Fail("inherited and inline objects are not supported", at);
        // The position must be read to move past it, but its value is dropped: children keep
        // stream order.
        if (flags & formstream::kFlagChildPos) {
            const TValue position = Value(0);
            if (position.kind != TValue::Kind::Integer)
                Fail("the child position is not an integer", at);
        }
    }

    TValue Value(int depth)
    {
        // Bounds the recursion through lists and collections: depths 0 to 64 pass, 65 is refused.
        if (depth > kMaxDepth)
            Fail("values nested too deeply", m_pos);
        const size_t at = m_pos;
        const uint8_t tag = Byte();
        switch (static_cast<ValueTag>(tag)) {
        // The cast to the signed type of the stored width comes first, so the byte FF becomes -1
        // and not 255.
        case ValueTag::Int8: return TValue::Int(static_cast<int8_t>(LittleEndian(1)));
        case ValueTag::Int16: return TValue::Int(static_cast<int16_t>(LittleEndian(2)));
        case ValueTag::Int32: return TValue::Int(static_cast<int32_t>(LittleEndian(4)));
        case ValueTag::Int64: return TValue::Int(static_cast<int64_t>(LittleEndian(8)));
        case ValueTag::Extended: {
            // Read in its own statement because the evaluation order of function arguments is
            // unspecified, and the mantissa comes before the exponent in the stream.
            const uint64_t mantissa = LittleEndian(8);
            return Real(ExtendedToDouble(mantissa, static_cast<uint16_t>(LittleEndian(2))));
        }
        case ValueTag::Single: {
            const auto bits = static_cast<uint32_t>(LittleEndian(4));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return Real(f);
        }
        case ValueTag::Double:
        case ValueTag::Date: {
            const uint64_t bits = LittleEndian(8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return Real(d);
        }
        // The integer counts ten-thousandths: a stored 15000 becomes 1.5.
        case ValueTag::Currency: return Real(static_cast<double>(static_cast<int64_t>(LittleEndian(8))) / 10000.0);
        case ValueTag::String: return TValue::Str(ShortString());
        case ValueTag::LString:
        case ValueTag::UTF8String: return TValue::Str(LongString());
        case ValueTag::WString: {
            const auto count = static_cast<size_t>(LittleEndian(4));
            // Dividing the bytes left avoids overflow in count * 2 and stops a bogus count before
            // the vector is allocated. With 5 bytes left, 2 units fit and 3 fail.
            if (count > (m_bytes.size() - m_pos) / 2)
                Fail("the stream ends early (a wide string of " + std::to_string(count) + " characters)", m_pos);
            std::vector<uint16_t> units(count);
            for (uint16_t& u : units)
                u = static_cast<uint16_t>(LittleEndian(2));
            return TValue::Str(Utf16ToUtf8(units));
        }
        case ValueTag::Ident: return TValue::Id(ShortString());
        case ValueTag::False: return TValue::Bool(false);
        case ValueTag::True: return TValue::Bool(true);
        case ValueTag::Nil: return TValue{};
        case ValueTag::Binary: {
            const std::string bytes = LongString();
            TValue v;
            v.kind = TValue::Kind::Binary;
            v.binary.assign(bytes.begin(), bytes.end());
            return v;
        }
        case ValueTag::Set: {
            std::vector<std::string> members;
            // The zero length byte of the empty name is the terminator, so reading it also
            // consumes the end of the set.
            for (std::string member = ShortString(); !member.empty(); member = ShortString())
                members.push_back(std::move(member));
            return TValue::SetOf(std::move(members));
        }
        case ValueTag::List: {
            TValue v;
            v.kind = TValue::Kind::List;
            while (PeekByte() != static_cast<uint8_t>(ValueTag::Null))
                v.list.push_back(Value(depth + 1));
            // Steps over the Null that the loop peeked at.
            ++m_pos;
            return v;
        }
        case ValueTag::Collection: return Collection(depth);
        // Lists and collections take their own end marker before asking for a value, so a Null
        // arriving here stands where a value was due.
        case ValueTag::Null: Fail("a value is missing (end-of-list marker found)", at);
        }
        Fail("unknown value tag " + std::to_string(tag), at);
    }

    static TValue Real(double d)
    {
        TValue v;
        v.kind = TValue::Kind::Double;
        v.real = d;
        return v;
    }

    TValue Collection(int depth)
    {
        std::vector<TCollectionItemValue> items;
        while (PeekByte() != static_cast<uint8_t>(ValueTag::Null)) {
            const uint8_t next = PeekByte();
            // An integer tag here can only be the optional order number, since the item itself
            // must open with List.
            if (next == static_cast<uint8_t>(ValueTag::Int8) || next == static_cast<uint8_t>(ValueTag::Int16) ||
                next == static_cast<uint8_t>(ValueTag::Int32))
                Value(depth + 1); // the item's stored order; items are applied in stream order anyway
            const size_t at = m_pos;
            if (Byte() != static_cast<uint8_t>(ValueTag::List))
                Fail("a collection item does not start with a list marker", at);
            TCollectionItemValue item;
            // A zero byte is both an empty name's length and the Null tag, so it ends the item's
            // properties.
            while (PeekByte() != 0) {
                TPropertyValue property;
                property.name = ShortString();
                property.value.push_back(Value(depth + 1));
                item.properties.push_back(std::move(property));
            }
            ++m_pos;
            items.push_back(std::move(item));
        }
        ++m_pos;
        return TValue::CollectionOf(std::move(items));
    }

    void ReadProperties(TComponent& target)
    {
        while (PeekByte() != 0) {
            const size_t at = m_pos;
            m_property = ShortString();
            // Decoded outside the try, so an error in the value itself leaves with one location
            // prefix. The whole value is consumed before the component sees it.
            const TValue value = Value(0);
            try {
                target.SetProperty(m_property, value, m_root);
            } catch (const Exception& e) {
                // Adds the path, property and offset to whatever the component objected to.
                Fail(e.Message(), at);
            }
        }
        ++m_pos;
        // Cleared so that later faults in child objects do not name this property.
        m_property.clear();
    }

    void ReadChildren(TControl* parent, int depth)
    {
        while (PeekByte() != 0)
            ReadObject(parent, depth);
        ++m_pos;
    }

    void ReadObject(TControl* parent, int depth)
    {
        // The root's children are at depth 1, so 64 levels of objects below the root are accepted.
        if (depth > kMaxDepth)
            Fail("objects nested too deeply", m_pos);
        const size_t at = m_pos;
        ReadPrefix();
        const std::string className = ShortString();
        const std::string name = ShortString();
        const std::string outerPath = m_path;
        // An unnamed child shows its class instead, as in "Form1.<TButton>".
        m_path += "." + (name.empty() ? "<" + className + ">" : name);

        if (!IsClassRegistered(className))
            Fail("Class " + className + " not found", at);
        // What the component's constructor raises is its own failure, not the layout's (a missing
        // socket library): it passes through unwrapped, for the program to show as it is.
        TComponent* child = CreateComponent(className, &m_root);
        // Recorded before any further step that can throw, so that ReadLayout can free it.
        created.push_back(child);
        child->SetName(name);
        if (auto* control = dynamic_cast<TControl*>(child); control && parent)
            control->SetParent(parent);
        try {
            // Unnamed components have no field to go to. A field that refuses the component's
            // class is reported at this object's offset.
            if (!name.empty())
                m_root.BindField(name, child);
        } catch (const Exception& e) {
            Fail(e.Message(), at);
        }
        ReadProperties(*child);
        // A child that is no TControl passes on a null parent, so objects nested in it are not
        // attached to an outer control.
        ReadChildren(dynamic_cast<TControl*>(child), depth + 1);
        m_path = outerPath;
    }

    // A view, not a copy: the caller's bytes must outlive the reader.
    std::span<const uint8_t> m_bytes;
    TComponent& m_root;
    size_t m_pos = 0;
    std::string m_path;
    std::string m_property;
};

} // namespace

void ReadLayout(std::span<const uint8_t> bytes, TComponent& root, std::string_view expectedClass)
{
    Reader reader(bytes, root);
    try {
        reader.ReadRoot(expectedClass);
    } catch (...) {
        // Reverse creation order deletes nested components before the ones around them. Each field
        // is reset first, so the root keeps no pointer to a deleted component.
        for (auto it = reader.created.rbegin(); it != reader.created.rend(); ++it) {
            if (!(*it)->Name().empty())
                root.BindField((*it)->Name(), nullptr);
            delete *it;
        }
        throw;
    }
    // Runs after the last object is read, so every component finds its siblings, children and
    // properties in place.
    root.Loaded();
    for (TComponent* component : reader.created)
        component->Loaded();
}

void ReadLayoutResource(std::string_view resourceName, TComponent& root, std::string_view expectedClass)
{
    // An absent resource is reported by name, since there is no stream position to give.
    const auto bytes = FindNamedResource(resourceName);
    if (!bytes)
        throw EReadError("Resource " + std::string(resourceName) + " not found");
    ReadLayout(*bytes, root, expectedClass);
}
