#pragma once
// The binary form stream: the stored layout of a form as the form library has always kept it.
//
//   stream   := "TPF0" object
//   object   := [prefix] ShortString(class) ShortString(name) property* 0x00 object* 0x00
//   prefix   := 0xF0|flags [integer child position, when flags has ChildPos]
//   property := ShortString(name) value
//   value    := tag payload (see ValueTag)
// ShortString is one length byte and that many bytes. All multi-byte numbers are little-endian.
// Shared by the reader (forms/LayoutReader) and the layout compiler (tools/layoutc).
#include <cstddef>
#include <cstdint>

namespace formstream {

inline constexpr char kSignature[4] = {'T', 'P', 'F', '0'};

// Value tags, numbered as the format defines them.
enum class ValueTag : uint8_t {
    Null = 0,        // ends a list, a set's members, a collection
    List = 1,        // values until Null
    Int8 = 2,        // 1 byte, signed
    Int16 = 3,       // 2 bytes, signed
    Int32 = 4,       // 4 bytes, signed
    Extended = 5,    // 10 bytes, 80-bit extended precision
    String = 6,      // ShortString
    Ident = 7,       // ShortString
    False = 8,       // no payload
    True = 9,        // no payload
    Binary = 10,     // 4-byte length, bytes
    Set = 11,        // ShortStrings until an empty one
    LString = 12,    // 4-byte length, bytes
    Nil = 13,        // no payload
    Collection = 14, // items until Null; item := [integer order] List property* Null
    Single = 15,     // 4 bytes, IEEE single
    Currency = 16,   // 8 bytes, signed, scaled by 10000
    Date = 17,       // 8 bytes, IEEE double
    WString = 18,    // 4-byte count of UTF-16 units, the units
    Int64 = 19,      // 8 bytes, signed
    UTF8String = 20, // 4-byte length, UTF-8 bytes
    Double = 21,     // 8 bytes, IEEE double
};

// Object prefix flags (low nibble of a 0xF? byte in front of the class name). A class name's
// length byte shares that place, so a class name is at most kMaxClassName bytes long.
inline constexpr uint8_t kPrefixMarker = 0xF0;
inline constexpr size_t kMaxClassName = kPrefixMarker - 1;
inline constexpr uint8_t kFlagInherited = 0x01;
inline constexpr uint8_t kFlagChildPos = 0x02;
inline constexpr uint8_t kFlagInline = 0x04;

// Objects nested in objects, and values in lists and collections, at most this deep: the reader
// takes deeper nesting for a damaged stream, and the layout compiler refuses to write it.
inline constexpr int kMaxDepth = 64;

} // namespace formstream
