# Fails when the link map ${MAP} shows kept in the executable one of the C++ runtime's objects
# that platform/os/*_win.cpp keep out: the demangler (which the runtime's own terminate handler
# brings) and the archive's std::string instances, with their whole unwind tables.
foreach(object cp-demangle.o string-inst.o cow-string-inst.o)
  file(STRINGS "${MAP}" kept REGEX "^ +0x[0-9a-f]+ +0x[0-9a-f]+ .*\\(${object}\\)")
  if(kept)
    list(GET kept 0 first)
    message(FATAL_ERROR "${object} is linked in: ${first}")
  endif()
endforeach()
