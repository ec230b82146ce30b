# Cross-compiling the library for 64-bit Windows with Debian's MinGW-w64
# toolchain (g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-windows -j"$(nproc)"
#
# The posix variant's C++ runtime has std::thread, which the tests use; it and
# the rest of the MinGW runtime are linked statically (see CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(POSTERINK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${POSTERINK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${POSTERINK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${POSTERINK_MINGW_PREFIX}-windres)

# Libraries and headers come from the MinGW tree only, never from the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${POSTERINK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
