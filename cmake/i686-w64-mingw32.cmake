# Cross build for 32-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-i686).
#
# The posix thread model gives std::thread and std::mutex; -static links libstdc++, libgcc and
# winpthreads into the executable, so it needs only DLLs that Windows itself ships.
# The program itself is a GUI-subsystem executable (its target sets WIN32_EXECUTABLE);
# test executables stay console programs so that Wine hands their output and exit code back.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(PLUGCHECK_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${PLUGCHECK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLUGCHECK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PLUGCHECK_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${PLUGCHECK_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${PLUGCHECK_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${PLUGCHECK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Release executables ship without symbols.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Windows headers: the Windows XP API, without min/max macros or the old winsock.h.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0501 -DWINVER=0x0501 -DNOMINMAX -DWIN32_LEAN_AND_MEAN")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
