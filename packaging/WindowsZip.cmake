# The Windows download: plugcheck-<version>-win32.zip, one folder with plugcheck.exe,
# plugcheck-cli.exe, README.txt and LICENSE.txt (Windows text files, CR LF).
configure_file(windows/README.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
  DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME plugcheck)
set(CPACK_PACKAGE_VENDOR "The plugcheck developers")
set(CPACK_PACKAGE_CONTACT ${PLUGCHECK_PACKAGE_CONTACT})
set(CPACK_PACKAGE_FILE_NAME plugcheck-${PROJECT_VERSION}-win32)
set(CPACK_STRIP_FILES ON)
# Both programs in one archive, and nothing that is not theirs.
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON) # unpacks into a folder of its own
set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
include(CPack)
