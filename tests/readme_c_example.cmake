# Compiles the README's whole C program as it stands, warnings as errors,
# against the public header and the built library, and runs it in a fresh
# temporary folder holding examples/astronaut.bmp. Fails if it does not build,
# does not return 0 or writes no whole poster.bmp.
#     cmake -DREADME=... -DSAMPLE=... -DINCLUDE_DIR=... -DLIBRARY_DIR=... -DCC=... [-DCFLAGS=...] -P readme_c_example.cmake
file(READ "${README}" text)
string(REGEX MATCH "```c\n(#include <posterink.h>[^`]*)```" block "${text}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no ```c block starting with #include <posterink.h> in ${README}")
endif()

if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp "/tmp")
endif()
string(RANDOM LENGTH 12 tag)
set(work "${tmp}/posterink-readme-c-${tag}")
file(MAKE_DIRECTORY "${work}/examples")
file(WRITE "${work}/convert.c" "${CMAKE_MATCH_1}")
file(COPY_FILE "${SAMPLE}" "${work}/examples/astronaut.bmp")

separate_arguments(extra UNIX_COMMAND "${CFLAGS}")
execute_process(COMMAND "${CC}" -std=c99 -Wall -Wextra -Wpedantic -Werror ${extra}
                        "-I${INCLUDE_DIR}" convert.c "-L${LIBRARY_DIR}" -lposterink
                        "-Wl,-rpath,${LIBRARY_DIR}" -o convert
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE built
                OUTPUT_VARIABLE compiler_out ERROR_VARIABLE compiler_out)
set(ran "not run")
if(built EQUAL 0)
  execute_process(COMMAND ./convert WORKING_DIRECTORY "${work}" RESULT_VARIABLE ran
                  OUTPUT_VARIABLE run_out ERROR_VARIABLE run_out)
endif()
set(wrote FALSE)
if(EXISTS "${work}/poster.bmp")
  file(SIZE "${work}/poster.bmp" size)
  file(SIZE "${SAMPLE}" in_size)
  if(size EQUAL in_size)
    set(wrote TRUE)
  endif()
endif()
file(REMOVE_RECURSE "${work}")

if(NOT built EQUAL 0)
  message(FATAL_ERROR "the README's C program does not compile:\n${compiler_out}")
endif()
if(NOT ran EQUAL 0 OR NOT wrote)
  message(FATAL_ERROR "the README's C program exited with ${ran} and wrote no whole result:\n${run_out}")
endif()
