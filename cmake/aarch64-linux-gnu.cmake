# Cross-compiling for 64-bit Arm Linux with Debian's toolchain
# (g++-aarch64-linux-gnu) against the arm64 packages of a multiarch system
# (dpkg --add-architecture arm64; libhwy-dev:arm64, libgtest-dev:arm64), the
# tests run under qemu-user (qemu-aarch64, called directly: no binfmt needed):
#
#   cmake -S . -B build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   cmake --build build-arm -j"$(nproc)" && ctest --test-dir build-arm
#
# The environment variable QEMU_CPU picks the emulated processor (qemu's -cpu),
# and with it the instruction set Highway dispatches to: "max,sve=off" for
# NEON, "max,sve-default-vector-length=N" for SVE2 vectors of N bytes,
# "a64fx" for SVE without SVE2; unset, "max".
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(POSTERINK_ARM_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${POSTERINK_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${POSTERINK_ARM_TRIPLE}-g++)
# Multiarch: the packages' libraries and CMake files lie under
# /usr/lib/aarch64-linux-gnu, their headers in /usr/include beside the host's.
set(CMAKE_LIBRARY_ARCHITECTURE ${POSTERINK_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${POSTERINK_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config sees the arm64 modules alone, at every configure, the ones a
# build starts by itself included; a format whose arm64 package is missing is
# left out of the tool.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${POSTERINK_ARM_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
