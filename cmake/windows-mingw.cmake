# Cross-building for 64-bit Windows with MinGW-w64 (GCC with POSIX threads, so std::thread and
# std::mutex work) on Debian. The static libraries the core needs are cross-built by
# scripts/windows-deps.sh into MUMIAN_WINDOWS_PREFIX; the test executables run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MUMIAN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MUMIAN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MUMIAN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MUMIAN_MINGW_TRIPLE}-windres)

# The prefix of the cross-built libraries: given on the command line or in the environment
# (scripts/windows-deps.sh prints it); the library builds themselves run without one.
if(NOT MUMIAN_WINDOWS_PREFIX AND DEFINED ENV{MUMIAN_WINDOWS_PREFIX})
  set(MUMIAN_WINDOWS_PREFIX "$ENV{MUMIAN_WINDOWS_PREFIX}")
endif()
# try_compile projects get the toolchain file again; they need to see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MUMIAN_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${MUMIAN_MINGW_TRIPLE})
if(MUMIAN_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${MUMIAN_WINDOWS_PREFIX}")
endif()
# Programs come from the build machine; libraries, headers and packages only from the Windows side.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables (and gtest's listing of them) run under Wine. Debian puts the 64-bit loader
# outside PATH.
find_program(MUMIAN_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MUMIAN_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${MUMIAN_WINE64}")
endif()

# One self-contained executable: no libstdc++, libgcc or winpthread DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
