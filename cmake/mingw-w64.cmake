# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (posix threads)
# against the Qt, libjpeg-turbo and GoogleTest that scripts/windows-deps.sh
# builds into a cache prefix outside the checkout.
#
#   scripts/windows-deps.sh                      # once; a no-op when the cache is complete
#   scripts/build.sh --windows                   # configures and builds build-win/
#   cd build-win && ctest -j8 --output-on-failure   # every test runs under Wine
#
# The cache is ZUR_WIN_CACHE (CMake variable, else the environment variable of
# that name; its default is scripts/windows-toolchain.sh's, which
# scripts/build.sh passes on); the libraries live in its prefix/.
#
# CMAKE_CROSSCOMPILING_EMULATOR is scripts/wine-env.sh, which runs a program
# under Wine with a private prefix (<cache>/wineprefix, created on first use),
# WINEDEBUG=-all and WINEPATH pointing at the Qt, libjpeg and MinGW runtime
# DLLs, so the build tree's .exe files run without copying DLLs beside them.
# The same environment for a shell: `source scripts/wine-env.sh`, then
# `wine build-win/foo.exe`. For Wine's ANSI code page 936 (GBK) run it with
# LANG=zh_CN.UTF-8 (the locale must be generated; windows-deps.sh does that).
# The windows platform plugin needs an X display (scripts/with-xvfb.sh); tests use
# QT_QPA_PLATFORM=offscreen. Wine hides QT_* variables from Windows programs;
# wine-env.sh passes them on (as WINEQT_*) and sets QT_FORCE_STDERR_LOGGING so
# QtTest and qDebug output reach stdout/stderr instead of OutputDebugString.
# A cold Wine start takes about a second: give gtest_discover_tests a
# DISCOVERY_TIMEOUT well above its default 5 s on a busy machine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT ZUR_WIN_CACHE)
  if(DEFINED ENV{ZUR_WIN_CACHE} AND NOT "$ENV{ZUR_WIN_CACHE}" STREQUAL "")
    set(ZUR_WIN_CACHE "$ENV{ZUR_WIN_CACHE}")
  else()
    message(FATAL_ERROR "No ZUR_WIN_CACHE: configure with scripts/build.sh --windows, or pass -DZUR_WIN_CACHE=<the cache of scripts/windows-deps.sh>")
  endif()
endif()
set(ZUR_WIN_CACHE "${ZUR_WIN_CACHE}" CACHE PATH "Cache of the Windows toolchain (scripts/windows-deps.sh)")
# try_compile projects read this file again without the command line.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZUR_WIN_CACHE)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries, headers and packages come only from the cache prefix (and the
# compiler's own sysroot); programs such as moc are the build machine's.
set(CMAKE_FIND_ROOT_PATH "${ZUR_WIN_CACHE}/prefix")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The cross-built Qt uses Debian's own Qt 6.4.2 tools (moc, rcc, uic).
set(QT_HOST_PATH "/usr" CACHE PATH "Host Qt used for its tools")
set(QT_HOST_PATH_CMAKE_DIR "/usr/lib/x86_64-linux-gnu/cmake" CACHE PATH "CMake packages of the host Qt")

# ctest, gtest_discover_tests and add_custom_command run target programs
# through Wine; the cache is passed on so a non-default one is found.
get_filename_component(_zur_wine_env "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-env.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env "ZUR_WIN_CACHE=${ZUR_WIN_CACHE}" "${_zur_wine_env}")
