# The optimised native Linux builds, which the Debian packages are made from, take their
# compiler and linker flags from dpkg-buildflags with every hardening feature on, as a Debian
# package build does: fortified string and memory calls, stack protector, format checks, a
# read-only relocation table bound at start-up. Debian's compiler already makes every executable
# position-independent. Debug builds and the sanitizer presets keep their own flags.
#
# The build type still chooses optimisation and debug information: -O2 and -g are stripped
# from dpkg's set. CMake does not read CPPFLAGS, so they go in with the compiler flags (without
# them _FORTIFY_SOURCE would be lost without a word). bookworm's dpkg-buildflags has no
# stack-clash feature; -fstack-clash-protection is added here.
if(NOT (CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING))
  return()
endif()
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  return()
endif()

find_program(PLUGCHECK_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT PLUGCHECK_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags not found: run scripts/deps.sh (dpkg-dev)")
endif()

function(plugcheck_dpkg_buildflags out flag)
  # Run from the source tree: its -ffile-prefix-map then keeps build paths out of the binaries.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            "DEB_CFLAGS_MAINT_STRIP=-O2 -g" "DEB_CXXFLAGS_MAINT_STRIP=-O2 -g"
            ${PLUGCHECK_DPKG_BUILDFLAGS} --get ${flag}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${flag} failed (${status})")
  endif()
  separate_arguments(value UNIX_COMMAND "${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

plugcheck_dpkg_buildflags(cppflags CPPFLAGS)
plugcheck_dpkg_buildflags(cflags CFLAGS)
plugcheck_dpkg_buildflags(cxxflags CXXFLAGS)
plugcheck_dpkg_buildflags(ldflags LDFLAGS)
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C>:${cppflags};${cflags}>"
  "$<$<COMPILE_LANGUAGE:CXX>:${cppflags};${cxxflags}>"
  -fstack-clash-protection)
add_link_options(${ldflags})
list(JOIN cppflags " " shown_cpp)
list(JOIN cxxflags " " shown_cxx)
list(JOIN ldflags " " shown_ld)
message(STATUS "Flags from dpkg-buildflags: ${shown_cpp} ${shown_cxx} -fstack-clash-protection; ${shown_ld}")
