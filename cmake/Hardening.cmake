# The hardening Debian builds its own packages with (dpkg-buildflags), for the optimised Linux
# builds that the packages are made from: checked string and memory calls, and a relocation
# table that is read-only before the program starts. Debian's compiler already makes every
# executable position-independent. Debug builds and the sanitizer presets keep their own flags.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_definitions($<${optimised}:_FORTIFY_SOURCE=2>)
  add_compile_options($<${optimised}:-fstack-protector-strong>)
  add_link_options($<${optimised}:LINKER:-z,relro,-z,now>)
endif()
