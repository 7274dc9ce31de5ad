#pragma once
// Reads a binary form stream (forms/FormStream.h) into an existing root component.
//
// The root takes the stored name and properties. Every child object is created by class name
// through the class registry, owned by the root, named, parented to the enclosing control,
// stored into the root's published field of that name (BindField), and given its properties in
// stored order; event properties resolve through the root's published methods (FindMethod).
// When the whole stream has been read, Loaded() runs on the root and then on each new component.
//
// Any fault raises EReadError saying what went wrong and where: the object path, the property
// and the byte offset ("Error reading Form1.Button1.OnClick at byte 181: ..."), except an
// exception from a component's constructor, which passes through as it is. Either way, components
// made before the fault are unbound from their fields and freed; properties already applied to
// the root stay applied.
#include "rtl/Component.h"

#include <cstdint>
#include <span>
#include <string_view>

// `expectedClass`, when not empty, is the class name the root object must carry.
void ReadLayout(std::span<const uint8_t> bytes, TComponent& root, std::string_view expectedClass = {});

// The same for the named resource (rtl/Resources.h); raises EReadError when there is none.
void ReadLayoutResource(std::string_view resourceName, TComponent& root, std::string_view expectedClass = {});
