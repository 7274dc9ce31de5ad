# Our own targets build with strict warnings. PLUGCHECK_WERROR makes them errors: CI turns it on
# for every preset it builds (scripts/test); off by default, so a newer compiler's new warning
# does not stop a user's build.
option(PLUGCHECK_WERROR "Treat compiler warnings in plugcheck's own code as errors" OFF)

function(plugcheck_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${PLUGCHECK_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
      -Wconversion -Wno-sign-conversion $<$<BOOL:${PLUGCHECK_WERROR}>:-Werror>)
  endif()
endfunction()
