# Windows test executables run under Wine: CTest starts every test command through wine-run,
# with one private prefix for this build folder.
find_program(PLUGCHECK_WINE wine)
if(NOT PLUGCHECK_WINE)
  message(FATAL_ERROR "Testing the Windows build needs Wine: run scripts/deps.sh (wine, wine32)")
endif()
set(PLUGCHECK_WINEPREFIX ${CMAKE_BINARY_DIR}/wine/prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${PLUGCHECK_WINEPREFIX})

# Creating the prefix takes a while (longer still where wine32 runs under qemu-user), so it is a
# test fixture of its own with a generous watchdog; every Windows test requires it.
add_test(NAME wine_prefix COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-run ${PLUGCHECK_WINEPREFIX} --init)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix LABELS wine TIMEOUT 900)
