# CPack External generator script: builds plugcheck-<version>-win32.msi with wixl from the
# components CPack has just installed into its staging folder, the same install rules the zip is
# made of. The installed tree is merged into one folder, wixl-heat turns its file list into the
# component group InstalledFiles, and wixl links that with plugcheck.wxs. A file added to an
# install rule therefore lands in the MSI without touching the WiX source. plugcheck-cli.exe is
# the exception: its component, which installs the service too, is written in plugcheck.wxs.
# msibuild then adds what wixl cannot express (see the end).
foreach(tool CPACK_PLUGCHECK_WIXL CPACK_PLUGCHECK_WIXL_HEAT CPACK_PLUGCHECK_MSIBUILD CPACK_PLUGCHECK_MSIINFO)
  if(NOT ${tool})
    message(FATAL_ERROR "wixl, wixl-heat, msibuild and msiinfo are needed for the MSI: run scripts/deps.sh (wixl, msitools)")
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
# Written by hand in plugcheck.wxs, with the service.
set(hand_written ${tree}/plugcheck-cli.exe)
if(NOT hand_written IN_LIST files)
  message(FATAL_ERROR "no plugcheck-cli.exe in the installed tree, whose component plugcheck.wxs writes")
endif()
list(REMOVE_ITEM files ${hand_written})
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

# What wixl 0.101 cannot express, added to its tables:
# - TEXTFILEDIR is a secure property, so that a value given to an install that asks for
#   elevation reaches the part that runs elevated.
# - The textfile folder's component is permanent: the folder is windows_exporter's, so removing
#   plugcheck never removes it, also when the install made it.
# - The service's account, NT AUTHORITY\LocalService (S-1-5-19), gets modify access to the
#   textfile folder and what is made in it (icacls, from the system folder, deferred and not
#   impersonated: it runs as the installer, with its rights); a rollback takes it back when the
#   install fails after it; removing the product takes the grant back (not when an upgrade
#   removes the older version: the newer one has just granted it). Windows Installer's own
#   permission tables would replace the folder's whole access list, which is windows_exporter's.
# Custom action types: 34 (an .exe in a folder, with its command line) + 0x400 deferred + 0x800
# no impersonation, + 0x100 rollback, + 0x40 whose exit code is not checked.
execute_process(COMMAND ${CPACK_PLUGCHECK_MSIINFO} export ${msi} Property OUTPUT_VARIABLE properties RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT properties MATCHES "\nSecureCustomProperties\t([^\r\n]*)")
  message(FATAL_ERROR "no SecureCustomProperties in the MSI that wixl made")
endif()
# Its own query: the value's ';' would split the list below.
execute_process(COMMAND ${CPACK_PLUGCHECK_MSIBUILD} ${msi}
  -q "UPDATE `Property` SET `Value` = '${CMAKE_MATCH_1};TEXTFILEDIR' WHERE `Property` = 'SecureCustomProperties'"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msibuild failed (${status}) on SecureCustomProperties")
endif()
set(icacls "\"[SystemFolder]icacls.exe\" \"[TEXTFILEDIR].\"")
set(queries
  "UPDATE `Component` SET `Attributes` = 16 WHERE `Component` = 'TextfileFolder'"
  "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('GrantTextfileFolderRollback', 3426, 'SystemFolder', '${icacls} /remove:g *S-1-5-19')"
  "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('GrantTextfileFolder', 3106, 'SystemFolder', '${icacls} /grant *S-1-5-19:(OI)(CI)M')"
  "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('RevokeTextfileFolder', 3170, 'SystemFolder', '${icacls} /remove:g *S-1-5-19')"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('GrantTextfileFolderRollback', 'NOT REMOVE', 3701)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('GrantTextfileFolder', 'NOT REMOVE', 3702)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('RevokeTextfileFolder', 'REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE', 3400)")
foreach(query IN LISTS queries)
  execute_process(COMMAND ${CPACK_PLUGCHECK_MSIBUILD} ${msi} -q "${query}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild failed (${status}) on: ${query}")
  endif()
endforeach()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${msi})
