# Windows test executables run under Wine: CTest starts every test command through wine-run,
# with one private prefix for this build folder. Tests that open sockets run through wine-lab
# instead, inside a lab host, each on a copy of the lab template prefix.
find_program(PLUGCHECK_WINE wine)
if(NOT PLUGCHECK_WINE)
  message(FATAL_ERROR "Testing the Windows build needs Wine: run scripts/deps.sh (wine, wine32)")
endif()
set(PLUGCHECK_WINEPREFIX ${CMAKE_BINARY_DIR}/wine/prefix)
set(PLUGCHECK_WINE_LAB_TEMPLATE ${CMAKE_BINARY_DIR}/wine/lab-template)
set(PLUGCHECK_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine-run)
set(PLUGCHECK_WINE_LAB ${CMAKE_CURRENT_LIST_DIR}/wine-lab)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PLUGCHECK_WINE_RUN} ${PLUGCHECK_WINEPREFIX})

# Creating a prefix takes a while (longer still where wine32 runs under qemu-user), so it is a
# test fixture of its own with a generous watchdog; every Windows test requires it.
add_test(NAME wine_prefix COMMAND ${PLUGCHECK_WINE_RUN} ${PLUGCHECK_WINEPREFIX} --init)
add_test(NAME wine_lab_template COMMAND ${PLUGCHECK_WINE_RUN} ${PLUGCHECK_WINE_LAB_TEMPLATE} --init)
set_tests_properties(wine_prefix wine_lab_template PROPERTIES FIXTURES_SETUP wine_prefix LABELS wine TIMEOUT 900)
