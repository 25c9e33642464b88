# Cross-compiles the core (no Qt) and its tests for 64-bit Arm Linux with
# Debian's cross compiler, against the arm64 libjpeg-turbo and GoogleTest
# installed through multiarch (scripts/arm64.sh names the packages); the
# tests run under qemu-user with the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Linked statically: Debian 12's qemu-user hangs at the first thread a
# dynamically linked aarch64 program starts (at any -cpu, rseq off or on),
# while a static one runs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(JPEG_LIBRARY_RELEASE /usr/lib/aarch64-linux-gnu/libjpeg.a CACHE FILEPATH "the static arm64 libjpeg-turbo")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
