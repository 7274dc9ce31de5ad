# The Windows programs are downloaded and copied around as single statically linked .exe files,
# so their optimised builds favour size: -Os, and every function and object in a section of its
# own so that the linker leaves out what nothing calls (libstdc++'s archive is built that way too).
# After the configuration's own -O flag on the command line, so -Os is the one that counts.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(size_optimised $<CONFIG:Release,MinSizeRel>)
  add_compile_options("$<${size_optimised}:-Os;-ffunction-sections;-fdata-sections>")
  add_link_options("$<${size_optimised}:LINKER:--gc-sections>")
endif()
