# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<resource name> -P EmbedResource.cmake
# Writes a C++ file that holds the bytes of INPUT and registers them as the named resource NAME
# (rtl/Resources.h) during static initialisation.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
if(size EQUAL 0)
  set(bytes "0")
endif()
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Generated from ${source} by EmbedResource.cmake; do not edit.
#include \"rtl/Resources.h\"

#include <cstdint>

namespace {

const uint8_t kBytes[] = {
    ${bytes}
};
const ResourceRegistration g_registration(\"${NAME}\", std::span<const uint8_t>(kBytes, ${size}));

} // namespace
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
