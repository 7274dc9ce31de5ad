# Linux install rules (GNUInstallDirs) and the two Debian packages: plugcheck (the Qt window) and
# plugcheck-cli (no Qt). `cmake --install` puts the same files under any prefix.

# Manual pages and the changelog go in compressed, as Debian policy has them; -n keeps the
# archive free of the build's time stamp, so two builds give the same bytes.
function(plugcheck_gzip out in)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${in} ${out}.tmp
    COMMAND gzip -9nf ${out}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${out}.tmp.gz ${out}
    DEPENDS ${in} VERBATIM)
endfunction()

# The version is the project's: the changelog's newest entry and the AppStream files' newest
# release must name it (a release without its entry would go out with the last one's).
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^plugcheck \\(([^)]*)\\)" changelog_top "${changelog_top}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog's newest entry is '${CMAKE_MATCH_1}', the project's version "
    "${PROJECT_VERSION}: add its entry (and NEWS)")
endif()
foreach(metainfo io.github.plugcheck.plugcheck.metainfo.xml io.github.plugcheck.plugcheck_cli.metainfo.xml)
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${metainfo} release REGEX "<release version=" LIMIT_COUNT 1)
  string(REGEX MATCH "version=\"([^\"]*)\"" release "${release}")
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/${metainfo}'s newest release is '${CMAKE_MATCH_1}', the project's version "
      "${PROJECT_VERSION}: add it")
  endif()
endforeach()

# The manual pages carry the version in their header.
set(gz ${CMAKE_CURRENT_BINARY_DIR})
foreach(page plugcheck.1 plugcheck-cli.1)
  configure_file(man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page} @ONLY)
endforeach()
plugcheck_gzip(${gz}/plugcheck.1.gz ${CMAKE_CURRENT_BINARY_DIR}/man/plugcheck.1)
plugcheck_gzip(${gz}/plugcheck-cli.1.gz ${CMAKE_CURRENT_BINARY_DIR}/man/plugcheck-cli.1)
plugcheck_gzip(${gz}/changelog.gz ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog)

# The icon at every size menus, docks and software centres ask for, rendered from the SVG (which
# make-icons.py draws from the program's own 32x32 icon, pixel for pixel).
find_program(PLUGCHECK_RSVG_CONVERT rsvg-convert)
if(NOT PLUGCHECK_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found: run scripts/deps.sh (librsvg2-bin)")
endif()
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_svg ${CMAKE_CURRENT_SOURCE_DIR}/icons/plugcheck.svg)
set(icon_pngs)
foreach(size IN LISTS icon_sizes)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/plugcheck.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${PLUGCHECK_RSVG_CONVERT} --width ${size} --height ${size} --format png
            --output ${png} ${icon_svg}
    DEPENDS ${icon_svg} VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()

add_custom_target(packaging_files ALL
  DEPENDS ${gz}/plugcheck.1.gz ${gz}/plugcheck-cli.1.gz ${gz}/changelog.gz ${icon_pngs})

set(man1 ${CMAKE_INSTALL_MANDIR}/man1)
set(icons ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)
set(doc ${CMAKE_INSTALL_DATAROOTDIR}/doc)

# The window.
install(FILES plugcheck.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT gui)
foreach(size IN LISTS icon_sizes)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/plugcheck.png
    DESTINATION ${icons}/${size}x${size}/apps COMPONENT gui)
endforeach()
install(FILES icons/plugcheck.svg DESTINATION ${icons}/scalable/apps COMPONENT gui)
install(FILES ${PLUGCHECK_METAINFO} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT gui)
install(FILES ${gz}/plugcheck.1.gz DESTINATION ${man1} COMPONENT gui)
install(FILES debian/copyright ${gz}/changelog.gz DESTINATION ${doc}/plugcheck COMPONENT gui)

# The console program.
if(cli IN_LIST components)
  install(FILES ${gz}/plugcheck-cli.1.gz DESTINATION ${man1} COMPONENT cli)
  install(FILES io.github.plugcheck.plugcheck_cli.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT cli)
  install(FILES debian/copyright ${gz}/changelog.gz DESTINATION ${doc}/plugcheck-cli COMPONENT cli)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON) # descriptions hold quotes
set(CPACK_PACKAGE_NAME plugcheck)
set(CPACK_PACKAGE_VENDOR "The plugcheck developers")
set(CPACK_PACKAGE_CONTACT ${PLUGCHECK_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the programs' own shared libraries (dpkg-shlibdeps): Qt for the window,
# only the C and C++ runtimes for the console program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/WriteChecksums.cmake) # SHA256SUMS

set(CPACK_DEBIAN_GUI_PACKAGE_NAME plugcheck)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION net)
if(cli IN_LIST components)
  set(CPACK_DEBIAN_GUI_PACKAGE_SUGGESTS plugcheck-cli)
endif()
set(CPACK_COMPONENT_GUI_DESCRIPTION [[one-button check whether the network link works
A small window with one button. Pressing it broadcasts the computer's name
as one UDP datagram to port 4000 and listens on that port for one second:
when the broadcast comes back, a box says "Plug"; when it cannot be sent
(cable out, no route), a box says "Socket Error or UnPlug".

Copies on other machines of the same network segment hear each other's
probes. The package plugcheck-cli runs the same check from scripts.]])

set(CPACK_DEBIAN_CLI_PACKAGE_NAME plugcheck-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION net)
set(CPACK_COMPONENT_CLI_DESCRIPTION [[network link check for scripts and servers
The check of plugcheck without a window: it broadcasts the computer's name
as one UDP datagram to port 4000, listens on that port for one second and
prints "Plug", "No echo" or the reason the probe could not be sent, with
stable exit codes for scripts and monitoring systems. It can also print the
result as JSON, answer as soon as the echo is heard, and listen for other
hosts' probes without sending.]])

include(CPack)
