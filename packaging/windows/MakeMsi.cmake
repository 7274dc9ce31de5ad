# CPack External generator script: builds plugcheck-<version>-win32.msi with wixl from the
# components CPack has just installed into its staging folder, the same install rules the zip is
# made of. The installed tree is merged into one folder, wixl-heat turns its file list into the
# component group InstalledFiles, and wixl links that with plugcheck.wxs. A file added to an
# install rule therefore lands in the MSI without touching the WiX source.
foreach(tool CPACK_PLUGCHECK_WIXL CPACK_PLUGCHECK_WIXL_HEAT)
  if(NOT ${tool})
    message(FATAL_ERROR "wixl and wixl-heat are needed for the MSI: run scripts/deps.sh (wixl)")
  endif()
endforeach()

set(work ${CPACK_TOPLEVEL_DIRECTORY}/msi)
set(tree ${work}/files)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${tree})

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component})
  if(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY)
    set(root ${root}/${CPACK_PACKAGE_FILE_NAME})
  endif()
  if(NOT IS_DIRECTORY ${root})
    message(FATAL_ERROR "component ${component} installed nothing under ${root}")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  foreach(file IN LISTS files)
    if(EXISTS ${tree}/${file})
      message(FATAL_ERROR "${file} is installed by two components")
    endif()
    get_filename_component(dir ${tree}/${file} DIRECTORY)
    file(COPY ${root}/${file} DESTINATION ${dir})
  endforeach()
endforeach()

file(GLOB_RECURSE files LIST_DIRECTORIES false ${tree}/*)
if(NOT files)
  message(FATAL_ERROR "nothing to put in the MSI")
endif()
list(JOIN files "\n" listing)
file(WRITE ${work}/files.txt "${listing}\n")
execute_process(
  COMMAND ${CPACK_PLUGCHECK_WIXL_HEAT} --prefix ${tree}/ --directory-ref INSTALLDIR
          --component-group InstalledFiles --var var.StageDir
  INPUT_FILE ${work}/files.txt
  OUTPUT_FILE ${work}/files.wxs
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wixl-heat failed (${status})")
endif()

# wixl looks source files up relative to where it runs: it is given relative paths only.
file(COPY ${CPACK_PLUGCHECK_ICON} DESTINATION ${work})
get_filename_component(icon ${CPACK_PLUGCHECK_ICON} NAME)
set(msi ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi)
execute_process(
  COMMAND ${CPACK_PLUGCHECK_WIXL} --arch x86
          -D Version=${CPACK_PACKAGE_VERSION} -D StageDir=files -D IconFile=${icon}
          -o ${msi} ${CPACK_PLUGCHECK_WXS} files.wxs
  WORKING_DIRECTORY ${work}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wixl failed (${status})")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${msi})
