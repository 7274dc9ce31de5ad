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
# - TEXTFILEDIR and START are secure properties, so that values given to an install that asks for
#   elevation reach the part that runs elevated.
# - The textfile folder's component is permanent: the folder is windows_exporter's, so removing
#   plugcheck never removes it, also when the install made it.
# - The service's own SID, NT SERVICE\plugcheck (CPACK_PLUGCHECK_SERVICE_SID, derived from its
#   name), gets modify access to the textfile folder and what is made in it (icacls, from the
#   system folder, deferred and not impersonated: it runs as the installer, with its rights); a
#   rollback takes it back when the install fails after it; removing the product takes back that
#   grant and no other (not when an upgrade removes the older version: the newer one has just
#   granted it). Windows Installer's own permission tables would replace the folder's whole
#   access list, which is windows_exporter's.
# - The service gets that SID (MsiServiceConfig: SERVICE_CONFIG_SERVICE_SID_INFO, unrestricted)
#   and restarts after a crash (MsiServiceConfigFailureActions: after 10 s, 30 s, then 60 s for
#   every later crash; the count starts again after a day without one), applied by the standard
#   action MsiConfigureServices (Windows Installer 5.0) at every install and repair.
# - Upgrades keep the watch as it was. The older version's removal deletes its service; before
#   it, plugcheck-service-setup.exe (from the Binary table) records the service's start type and
#   whether it runs, and RestoreWatchState puts both back once the new service is installed
#   (restore, deferred and not impersonated), or, at a first install, sets the start type that
#   START asks for and starts the service when it is not manual. It also gives the service its
#   SID (see the tool), so that its first start has it. BadStart stops an install with any other
#   START. The removal (RemoveExistingProducts) runs inside the install's script, right after
#   InstallInitialize, so that a failed upgrade rolls back to the older version. The record is
#   made twice: SaveWatchState at once, before the script (as the installing user; Wine runs
#   the removal where it stands in the sequence, before any deferred action), and
#   SaveWatchStateInScript in the script just before the removal, as LocalSystem, which keeps
#   that record or makes it when the user could not (an install that a standard user elevates:
#   Windows Installer runs immediate actions with the user's own rights). Its rollback puts the
#   recorded state back on the older version's service. A record that fails costs only the
#   state: the upgrade goes on, with the service back at manual start. A repair, which stops the
#   service and installs it again, is recorded and restored the same way.
# - The Upgrade table's range of older versions includes this version (VersionMaxInclusive), so
#   that a rebuild of the same version, which is another product, replaces the installed one.
# Custom action types: 2 (an .exe in the Binary table), 19 (an error), 34 (an .exe in a folder,
# with its command line), + 0x400 deferred + 0x800 no impersonation, + 0x100 rollback, + 0x40
# whose exit code is not checked.
execute_process(COMMAND ${CPACK_PLUGCHECK_MSIINFO} export ${msi} Property OUTPUT_VARIABLE properties RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT properties MATCHES "\nSecureCustomProperties\t([^\r\n]*)")
  message(FATAL_ERROR "no SecureCustomProperties in the MSI that wixl made")
endif()
# Its own query: the value's ';' would split the list below.
execute_process(COMMAND ${CPACK_PLUGCHECK_MSIBUILD} ${msi}
  -q "UPDATE `Property` SET `Value` = '${CMAKE_MATCH_1};TEXTFILEDIR;START' WHERE `Property` = 'SecureCustomProperties'"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msibuild failed (${status}) on SecureCustomProperties")
endif()

# The tables wixl does not write, as .idt files (tab-separated: columns, types, table and keys,
# rows); the Binary table's file sits in a folder named after the table.
execute_process(COMMAND ${CPACK_PLUGCHECK_MSIINFO} export ${msi} Binary OUTPUT_VARIABLE binary RESULT_VARIABLE status)
string(REGEX REPLACE "[\r\n]+$" "" binary "${binary}")
string(REGEX MATCHALL "\n" lines "${binary}")
list(LENGTH lines lines)
if(NOT status EQUAL 0 OR NOT lines EQUAL 2)
  message(FATAL_ERROR "the MSI that wixl made has rows in its Binary table, which the import below replaces")
endif()
if(NOT EXISTS ${CPACK_PLUGCHECK_SERVICE_SETUP})
  message(FATAL_ERROR "no ${CPACK_PLUGCHECK_SERVICE_SETUP}: build the target plugcheck-service-setup")
endif()
set(idt ${work}/idt)
file(MAKE_DIRECTORY ${idt}/Binary)
file(COPY_FILE ${CPACK_PLUGCHECK_SERVICE_SETUP} ${idt}/Binary/ServiceSetup.ibd)
file(WRITE ${idt}/Binary.idt "Name\tData\r\ns72\tv0\r\nBinary\tName\r\nServiceSetup\tServiceSetup.ibd\r\n")
# Event 5: at install (1) and repair (4).
file(WRITE ${idt}/MsiServiceConfig.idt
  "MsiServiceConfig\tName\tEvent\tConfigType\tArgument\tComponent_\r\n"
  "s72\ts255\ti2\ti4\tS0\ts72\r\n"
  "MsiServiceConfig\tMsiServiceConfig\r\n"
  "WatchServiceSid\tplugcheck\t5\t5\t1\tPlugcheckCli\r\n")
# Actions 1: restart the service; DelayActions in milliseconds; ResetPeriod in seconds.
file(WRITE ${idt}/MsiServiceConfigFailureActions.idt
  "MsiServiceConfigFailureActions\tName\tEvent\tResetPeriod\tRebootMessage\tCommand\tActions\tDelayActions\tComponent_\r\n"
  "s72\ts255\ti2\tI4\tL255\tL255\tS255\tS255\ts72\r\n"
  "MsiServiceConfigFailureActions\tMsiServiceConfigFailureActions\r\n"
  "WatchServiceRestart\tplugcheck\t5\t86400\t\t\t1[~]1[~]1\t10000[~]30000[~]60000\tPlugcheckCli\r\n")
foreach(table Binary MsiServiceConfig MsiServiceConfigFailureActions)
  execute_process(COMMAND ${CPACK_PLUGCHECK_MSIBUILD} ${msi} -i ${table}.idt WORKING_DIRECTORY ${idt} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild failed (${status}) importing ${table}")
  endif()
endforeach()

if(NOT properties MATCHES "\nUpgradeCode\t([^\r\n]*)")
  message(FATAL_ERROR "no UpgradeCode in the MSI that wixl made")
endif()
set(CPACK_PLUGCHECK_UPGRADE_CODE ${CMAKE_MATCH_1})
set(icacls "\"[SystemFolder]icacls.exe\" \"[TEXTFILEDIR].\"")
set(sid ${CPACK_PLUGCHECK_SERVICE_SID})
set(queries
  "UPDATE `Component` SET `Attributes` = 16 WHERE `Component` = 'TextfileFolder'"
  # Attributes is part of the Upgrade table's key: the row is replaced. 513: migrate features (1),
  # VersionMaxInclusive (0x200).
  "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"
  "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('${CPACK_PLUGCHECK_UPGRADE_CODE}', '${CPACK_PACKAGE_VERSION}', 513, 'WIX_UPGRADE_DETECTED')"
  "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('GrantTextfileFolderRollback', 3426, 'SystemFolder', '${icacls} /remove:g *${sid}')"
  "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('GrantTextfileFolder', 3106, 'SystemFolder', '${icacls} /grant *${sid}:(OI)(CI)M')"
  "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('RevokeTextfileFolder', 3170, 'SystemFolder', '${icacls} /remove:g *${sid}')"
  "INSERT INTO `CustomAction` (`Action`, `Type`, `Target`) VALUES ('BadStart', 19, 'START must be auto, delayed or manual, not [START]')"
  "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SaveWatchState', 66, 'ServiceSetup', 'save')"
  "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SaveWatchStateInScriptRollback', 3394, 'ServiceSetup', 'restore')"
  "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SaveWatchStateInScript', 3138, 'ServiceSetup', 'save keep')"
  "INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('RestoreWatchState', 3074, 'ServiceSetup', 'restore [START]')"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('BadStart', 'NOT REMOVE AND START <> \"auto\" AND START <> \"delayed\" AND START <> \"manual\"', 1010)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('SaveWatchState', 'NOT REMOVE', 1399)"
  "UPDATE `InstallExecuteSequence` SET `Sequence` = 1503 WHERE `Action` = 'RemoveExistingProducts'"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('SaveWatchStateInScriptRollback', '(WIX_UPGRADE_DETECTED OR Installed) AND NOT REMOVE', 1501)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('SaveWatchStateInScript', '(WIX_UPGRADE_DETECTED OR Installed) AND NOT REMOVE', 1502)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('GrantTextfileFolderRollback', 'NOT REMOVE', 3701)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('GrantTextfileFolder', 'NOT REMOVE', 3702)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('RevokeTextfileFolder', 'REMOVE=\"ALL\" AND NOT UPGRADINGPRODUCTCODE', 3400)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('MsiConfigureServices', 'VersionMsi >= \"5.00\"', 5850)"
  "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('RestoreWatchState', 'NOT REMOVE', 5950)")
foreach(query IN LISTS queries)
  execute_process(COMMAND ${CPACK_PLUGCHECK_MSIBUILD} ${msi} -q "${query}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild failed (${status}) on: ${query}")
  endif()
endforeach()
set(CPACK_EXTERNAL_BUILT_PACKAGES ${msi})
