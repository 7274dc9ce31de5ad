# Optimised builds favour size: -Os, and every function and object in a section of its own so
# that the linker leaves out what nothing calls (libstdc++'s archive is built that way too).
# On Windows the programs are downloaded and copied around as single statically linked .exe
# files. On Linux the window's whole file is paged in as it starts (the kernel maps the pages
# around each one touched), so its size is most of what the program adds to a bare Qt window's
# memory: 268 KiB at -O2, 164 KiB at -Os. Nothing here is bound by the CPU.
# After the configuration's own -O flag on the command line, so -Os is the one that counts.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(size_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_options("$<${size_optimised}:-Os;-ffunction-sections;-fdata-sections>")
  add_link_options("$<${size_optimised}:LINKER:--gc-sections>")
endif()
