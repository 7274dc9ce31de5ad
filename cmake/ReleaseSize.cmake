# Optimised builds favour size: every function and object in a section of its own so that the
# linker leaves out what nothing calls (libstdc++'s archive is built that way too), and -Os.
# On Windows the programs are downloaded and copied around as single statically linked .exe
# files, so they take -Oz, which trades a little speed for a little more size. On Linux the
# window's whole file is paged in as it starts (the kernel maps the pages around each one
# touched), so its size is most of what the program adds to a bare Qt window's memory: 268 KiB
# at -O2, 164 KiB at -Os; the console program's watch hears every datagram of its segment, so
# Linux stays at -Os. After the configuration's own -O flag on the command line, so this is the
# one that counts.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(size_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  if(WIN32)
    set(size_level -Oz)
  else()
    set(size_level -Os)
  endif()
  add_compile_options("$<${size_optimised}:${size_level};-ffunction-sections;-fdata-sections>")
  add_link_options("$<${size_optimised}:LINKER:--gc-sections>")
endif()
