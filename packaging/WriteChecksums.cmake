# CPack post-build script: SHA256SUMS beside the packages, in the form `sha256sum -c` checks.
# It lists the packages this run made and keeps the lines of packages an earlier run made that
# are still there (cpack -G ZIP and cpack -G External each add their own).
set(sums ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS)

set(names)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.(deb|zip|msi)$")
    get_filename_component(name ${package} NAME)
    file(SHA256 ${package} hash)
    list(APPEND names ${name})
    set(line_${name} "${hash}  ${name}")
  endif()
endforeach()

if(EXISTS ${sums})
  file(STRINGS ${sums} old)
  foreach(line IN LISTS old)
    if(line MATCHES "^[0-9a-f]+  (.+)$")
      set(name ${CMAKE_MATCH_1})
      if(NOT name IN_LIST names AND EXISTS ${CPACK_PACKAGE_DIRECTORY}/${name})
        list(APPEND names ${name})
        set(line_${name} "${line}")
      endif()
    endif()
  endforeach()
endif()

list(SORT names)
set(text "")
foreach(name IN LISTS names)
  string(APPEND text "${line_${name}}\n")
endforeach()
file(WRITE ${sums} "${text}")
