# Resources for the program: the compiled layout and any file embedded under a name.
#
#   plugcheck_compile_layout(<out_var> <file.dfm>)
#       Compiles the text layout at build time; <out_var> gets the path of the binary stream.
#   plugcheck_embed_resource(<target> <NAME> <file>)
#       Linux: compiles the bytes of <file> into <target>, registered as the named resource NAME
#       (rtl/Resources.h: FindNamedResource). Add it to the executable itself, not to a static
#       library, so the registration is never dropped by the linker.
#   plugcheck_embed_layout(<target> <file.dfm> <NAME>)
#       Both: compile the layout and embed the result as NAME (e.g. TFORM1).
#
# Windows (cross build): the layout compiler must run on the build machine, so it is built as a
# separate native project (ExternalProject, below) and plugcheck_compile_layout uses that one.
# There the binary layout and the icon go into the .exe through a resource script instead of
# plugcheck_embed_resource, e.g.
#     TFORM1   RCDATA "<path from plugcheck_compile_layout>"
#     MAINICON ICON   "app/plugcheck.ico"
set(PLUGCHECK_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR})

if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(_hostDir ${CMAKE_BINARY_DIR}/host-tools)
  ExternalProject_Add(plugcheck_host_tools
    SOURCE_DIR ${PLUGCHECK_TOOLS_DIR}
    BINARY_DIR ${_hostDir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${_hostDir}/layoutc
    BUILD_ALWAYS ON)
  set(PLUGCHECK_LAYOUTC ${_hostDir}/layoutc CACHE INTERNAL "layout compiler for the build machine")
  set(PLUGCHECK_LAYOUTC_DEPENDS plugcheck_host_tools CACHE INTERNAL "")
else()
  set(PLUGCHECK_LAYOUTC $<TARGET_FILE:layoutc> CACHE INTERNAL "layout compiler for the build machine")
  set(PLUGCHECK_LAYOUTC_DEPENDS layoutc CACHE INTERNAL "")
endif()

function(plugcheck_compile_layout outVar dfm)
  get_filename_component(dfm "${dfm}" ABSOLUTE)
  get_filename_component(stem "${dfm}" NAME_WE)
  set(binary ${CMAKE_CURRENT_BINARY_DIR}/${stem}.dfm.bin)
  add_custom_command(OUTPUT ${binary}
    COMMAND ${PLUGCHECK_LAYOUTC} ${dfm} ${binary}
    DEPENDS ${dfm} ${PLUGCHECK_LAYOUTC_DEPENDS}
    COMMENT "Compiling layout ${stem}.dfm"
    VERBATIM)
  set(${outVar} ${binary} PARENT_SCOPE)
endfunction()

function(plugcheck_embed_resource target name file)
  get_filename_component(file "${file}" ABSOLUTE)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}_resource.cpp)
  add_custom_command(OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${source} -DNAME=${name}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedResource.cmake
    DEPENDS ${file} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedResource.cmake
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
  target_link_libraries(${target} PRIVATE plugcheck_rtl)
endfunction()

function(plugcheck_embed_layout target dfm name)
  plugcheck_compile_layout(binary ${dfm})
  plugcheck_embed_resource(${target} ${name} ${binary})
endfunction()
