# The Windows build: posterink.dll with its import library, and the tests
# that run under Wine (.ci/windows.sh). Included by CMakeLists.txt once
# posterink_core is defined; the tool is not built here, as Debian has no
# MinGW build of libspng or TurboJPEG and its batch runs are made of POSIX
# processes and signals.

# Files open through the wide API, and outputs are moved into place by
# MoveFileExW: the Windows forms stand in for the POSIX files.
get_target_property(posterink_core_sources posterink_core SOURCES)
list(REMOVE_ITEM posterink_core_sources src/image/input_file.cpp src/image/output_file.cpp)
list(APPEND posterink_core_sources
  src/image/input_file_windows.cpp
  src/image/output_file_windows.cpp
  src/image/windows_path.cpp
  src/filters/bilateral/hwy_targets_windows.cpp
)
set_property(TARGET posterink_core PROPERTY SOURCES ${posterink_core_sources})

# printf of C99 (%zu, %td, %lld) rather than the system runtime's older one.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

# GCC cannot align the stack beyond 16 bytes on 64-bit Windows (GCC bug
# 54412), so a 32- or 64-byte vector it spills there may be misaligned, and
# an aligned move of it faults. The assembler makes every aligned vector move
# an unaligned one, which costs nothing on an aligned address.
add_compile_options(-Wa,-muse-unaligned-vector-move)

# Highway's headers only: Debian builds its library for Linux alone, so the
# choice of target at run time is the library's own
# (src/filters/bilateral/hwy_targets_windows.cpp). The headers are reached
# through a folder of their own, so that none of the host's other headers
# can stand in for MinGW's.
set(POSTERINK_HWY_INCLUDE_DIR /usr/include CACHE PATH "Folder holding Highway's hwy/ headers")
if(NOT EXISTS ${POSTERINK_HWY_INCLUDE_DIR}/hwy/highway.h)
  message(FATAL_ERROR "Highway's headers not found in ${POSTERINK_HWY_INCLUDE_DIR} "
                      "(Debian: libhwy-dev); set POSTERINK_HWY_INCLUDE_DIR")
endif()
set(posterink_hwy_link ${CMAKE_BINARY_DIR}/highway-headers)
file(MAKE_DIRECTORY ${posterink_hwy_link})
file(CREATE_LINK ${POSTERINK_HWY_INCLUDE_DIR}/hwy ${posterink_hwy_link}/hwy SYMBOLIC)
target_include_directories(posterink_core SYSTEM PUBLIC ${posterink_hwy_link})

# The DLL needs only Windows' own DLLs: libgcc, libstdc++ and winpthread are
# linked into it. Without a .def file the linker would export every symbol;
# the export attribute of the functions of posterink.h keeps it to them. posterink.def lists the
# exports for hosts whose tools make their own import library from it.
configure_file(src/entry/version.rc.in ${CMAKE_BINARY_DIR}/version.rc @ONLY)
add_library(posterink SHARED src/image/heap.cpp ${CMAKE_BINARY_DIR}/version.rc)
target_link_libraries(posterink PRIVATE posterink_api posterink_threads posterink_core)
target_include_directories(posterink PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
)
set_target_properties(posterink PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".lib")
target_link_options(posterink PRIVATE -static -Wl,--no-undefined
                    "-Wl,--output-def,${CMAKE_BINARY_DIR}/lib/posterink.def")

# Hosts that load the DLL by name and look its functions up, as Windows hosts
# do: PosterInk, and the in-memory API. A third is linked with the import
# library instead: the README's program that renders in memory.
add_executable(posterink_host tests/host/convert.c)
target_link_options(posterink_host PRIVATE -municode -static)
add_executable(posterink_render_host tests/host/render.c)
target_include_directories(posterink_render_host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_options(posterink_render_host PRIVATE -static)
add_dependencies(posterink_host posterink)
add_dependencies(posterink_render_host posterink)
add_executable(posterink_render_in_memory examples/render_in_memory.c)
target_link_libraries(posterink_render_in_memory PRIVATE posterink)
target_link_options(posterink_render_in_memory PRIVATE -static)

if(NOT POSTERINK_BUILD_TESTS)
  return()
endif()

# GoogleTest from its sources (Debian: googletest), built for Windows here.
set(POSTERINK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources")
if(NOT EXISTS ${POSTERINK_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest's sources not found in ${POSTERINK_GTEST_SOURCE_DIR} "
                      "(Debian: googletest); set POSTERINK_GTEST_SOURCE_DIR or "
                      "-DPOSTERINK_BUILD_TESTS=OFF")
endif()
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${POSTERINK_GTEST_SOURCE_DIR}/googletest ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)

# The library's tests that need nothing of POSIX: the files, the filters, the
# chain, the exported function and the in-memory API, with the test heap that
# fails on request. A program that links the library's objects itself
# declares its functions with POSTERINK_STATIC.
add_executable(posterink_tests
  tests/support/failing_heap.cpp
  tests/support/bmp_fixture.cpp
  tests/support/test_files.cpp
  tests/support/instruction_set_caps.cpp
  tests/bmp24_test.cpp
  tests/tone_test.cpp
  tests/bilateral_test.cpp
  tests/bilateral_fast_test.cpp
  tests/bilateral_certified_test.cpp
  tests/edge_mask_test.cpp
  tests/path_narrow_test.cpp
  tests/pipeline_test.cpp
  tests/posterink_test.cpp
  tests/api_test.cpp
  tests/cpp_wrapper_test.cpp
  tests/output_file_windows_test.cpp
  tests/hwy_targets_windows_test.cpp
  tests/exp_precision_windows_test.cpp
)
target_include_directories(posterink_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_link_libraries(posterink_tests PRIVATE posterink_api posterink_threads posterink_core gtest
                      gtest_main)
target_compile_definitions(posterink_tests PRIVATE
  POSTERINK_STATIC
  POSTERINK_SAMPLE_BMP="${PROJECT_SOURCE_DIR}/examples/astronaut.bmp"
  POSTERINK_LOOKS_DIR="${PROJECT_SOURCE_DIR}/tests/looks"
)
target_link_options(posterink_tests PRIVATE -static)

message(STATUS "PosterInk ${PROJECT_VERSION} for Windows")
message(STATUS "  compiler            ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
message(STATUS "  Highway headers     ${POSTERINK_HWY_INCLUDE_DIR}/hwy")
message(STATUS "  tests               ON (run under Wine by .ci/windows.sh)")
