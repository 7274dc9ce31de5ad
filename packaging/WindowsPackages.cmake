# The Windows downloads, made by `cpack` from the same install rules:
#   plugcheck-<version>-win32.zip  one folder with plugcheck.exe, plugcheck-cli.exe, README.txt,
#                                  LICENSE.txt, THIRD-PARTY-NOTICES.txt (CR LF text files) and
#                                  the cli component's examples (Monitoring.cmake)
#   plugcheck-<version>-win32.msi  the same files, installed per machine into Program Files,
#                                  with a Start menu entry and the watch as the service
#                                  plugcheck (wixl; see windows/MakeMsi.cmake)
# and SHA256SUMS beside them. `cmake --build --preset win32 --target msi` makes the MSI alone.
configure_file(windows/README.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(THIRD-PARTY-NOTICES ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
              ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt
  DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)

# The MSI's custom actions for the service (windows/setup): kept in its Binary table, never
# installed.
add_executable(plugcheck-service-setup WIN32 windows/setup/ServiceSetup_win.cpp)
target_link_options(plugcheck-service-setup PRIVATE -municode)
set_target_properties(plugcheck-service-setup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/windows)
plugcheck_warnings(plugcheck-service-setup)
list(APPEND packaged_targets plugcheck-service-setup)
set(CPACK_PLUGCHECK_SERVICE_SETUP ${CMAKE_CURRENT_BINARY_DIR}/windows/plugcheck-service-setup.exe)

# The service's own SID, NT SERVICE\plugcheck, which the textfile folder is granted to before
# the service exists: derived from its name (windows/service_sid.py).
set(PLUGCHECK_SERVICE_NAME plugcheck) # as packaging/windows/plugcheck.wxs and setup/ name it
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows/service_sid.py ${PLUGCHECK_SERVICE_NAME}
  OUTPUT_VARIABLE CPACK_PLUGCHECK_SERVICE_SID OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT CPACK_PLUGCHECK_SERVICE_SID MATCHES "^S-1-5-80(-[0-9]+)+$")
  message(FATAL_ERROR "windows/service_sid.py gave no SID for ${PLUGCHECK_SERVICE_NAME}")
endif()

find_program(PLUGCHECK_WIXL wixl)
find_program(PLUGCHECK_WIXL_HEAT wixl-heat)
find_program(PLUGCHECK_MSIBUILD msibuild)
find_program(PLUGCHECK_MSIINFO msiinfo)
set(CPACK_PLUGCHECK_WIXL ${PLUGCHECK_WIXL})
set(CPACK_PLUGCHECK_WIXL_HEAT ${PLUGCHECK_WIXL_HEAT})
set(CPACK_PLUGCHECK_MSIBUILD ${PLUGCHECK_MSIBUILD})
set(CPACK_PLUGCHECK_MSIINFO ${PLUGCHECK_MSIINFO})
set(CPACK_PLUGCHECK_WXS ${CMAKE_CURRENT_SOURCE_DIR}/windows/plugcheck.wxs)
set(CPACK_PLUGCHECK_ICON ${PROJECT_SOURCE_DIR}/app/plugcheck.ico)

set(CPACK_GENERATOR ZIP External)
set(CPACK_PACKAGE_NAME plugcheck)
set(CPACK_PACKAGE_VENDOR "The plugcheck developers")
set(CPACK_PACKAGE_CONTACT ${PLUGCHECK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_FILE_NAME plugcheck-${PROJECT_VERSION}-win32)
# Both programs in each download, and nothing that is not theirs.
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON) # the zip unpacks into a folder of its own
set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
# No CPACK_STRIP_FILES: the Release link strips already (-s), and strip would stamp the time into
# each download's copy of the programs, so the zip's and the MSI's would differ.
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/windows/MakeMsi.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/WriteChecksums.cmake)
include(CPack)

add_custom_target(msi
  COMMAND ${CMAKE_CPACK_COMMAND} -G External --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Making ${CPACK_PACKAGE_FILE_NAME}.msi"
  VERBATIM)
add_dependencies(msi ${packaged_targets})
