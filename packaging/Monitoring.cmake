# What plugcheck-cli brings for monitoring systems, in the cli component.
# Linux: check_plugcheck where Debian keeps monitoring plugins (the program answers with the
# plugin line when called by that name), plugcheck-watch.service with its system user
# (sysusers.d) and its environment file, and the examples for NRPE, Icinga 2, Sensu and
# Prometheus. Windows: the NSClient++ and windows_exporter examples, the Prometheus rules and the
# runbook in an examples folder beside the programs (CR LF).
set(examples ${CMAKE_CURRENT_SOURCE_DIR}/examples)

if(WIN32)
  foreach(file nsclient-plugcheck.ini plugcheck-watch.ps1 prometheus-plugcheck-rules.yml plugcheck-runbook.md)
    configure_file(${examples}/${file} ${CMAKE_CURRENT_BINARY_DIR}/examples/${file} @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/examples/${file}
      DESTINATION ${CMAKE_INSTALL_BINDIR}/examples COMPONENT cli)
  endforeach()
  return()
endif()

install(FILES
    ${examples}/nrpe-plugcheck.cfg
    ${examples}/icinga2-plugcheck-command.conf
    ${examples}/icinga2-plugcheck-service.conf
    ${examples}/sensu-plugcheck.sh
    ${examples}/prometheus-plugcheck-rules.yml
    ${examples}/plugcheck-runbook.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/plugcheck-cli/examples COMPONENT cli)

# The unit and the sysusers.d file sit under the prefix's lib/, not the multiarch libdir.
install(FILES systemd/plugcheck-watch.service DESTINATION lib/systemd/system COMPONENT cli)
install(FILES systemd/plugcheck-cli.sysusers DESTINATION lib/sysusers.d RENAME plugcheck-cli.conf COMPONENT cli)
# The unit's helper that gives the watch's user its access to node_exporter's folder.
install(PROGRAMS systemd/plugcheck-textfile-access DESTINATION lib/plugcheck COMPONENT cli)
# The unit's environment file, where the unit reads it: /etc/default/plugcheck-watch. Its folder
# follows the prefix given at install time: beside a prefix that ends in /usr (the package's /usr
# is /etc; a test's staging STAGE/usr is STAGE/etc, never this machine's /etc), inside any other
# (/usr/local/etc). Every line in it is a comment, so the unit runs as it would without it; the
# package marks it a conffile, so an admin's arguments survive upgrades. Keep its text as it is:
# a conffile that changes makes every upgrade over an admin's edit stop at dpkg's question (and
# unattended-upgrades leaves such a package alone); what -I and -A do is the manual page's.
set(env_file ${CMAKE_CURRENT_SOURCE_DIR}/systemd/plugcheck-watch.default)
install(CODE "
  set(etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  if(CMAKE_INSTALL_PREFIX MATCHES \"/usr/*$\")
    get_filename_component(etc \"\${CMAKE_INSTALL_PREFIX}/../etc\" ABSOLUTE)
  endif()
  file(INSTALL DESTINATION \"\${etc}/default\" TYPE FILE RENAME plugcheck-watch FILES \"${env_file}\")
" COMPONENT cli)

# A relative link, so that it holds under any prefix and inside the package.
set(plugins lib/nagios/plugins)
file(RELATIVE_PATH target /${plugins} /${CMAKE_INSTALL_BINDIR}/plugcheck-cli)
file(CREATE_LINK ${target} ${CMAKE_CURRENT_BINARY_DIR}/check_plugcheck SYMBOLIC)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/check_plugcheck DESTINATION ${plugins} COMPONENT cli)

# The maintainer scripts make the user at installation; the unit's helper sets its ACL with
# setfacl.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS acl)
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/plugcheck-cli/conffiles
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/plugcheck-cli/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/plugcheck-cli/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/plugcheck-cli/postrm)
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_STRICT_PERMISSION ON)
