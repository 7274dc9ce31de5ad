# Fails when the link map ${MAP} shows the C++ runtime's demangler kept in the executable: the
# runtime's own terminate handler came back in, with 46 KiB that nothing else needs.
file(STRINGS "${MAP}" kept REGEX "^ +0x[0-9a-f]+ +0x[0-9a-f]+ .*cp-demangle\\.o")
if(kept)
  list(GET kept 0 first)
  message(FATAL_ERROR "the demangler is linked in: ${first}")
endif()
