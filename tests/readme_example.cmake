# Compiles the README's dlopen example as it stands, warnings as errors, and
# runs it on the bundled sample in a fresh temporary folder, with the built
# library on the loader's path. Fails if the example does not build, does not
# return 0 or writes no result.
#     cmake -DREADME=... -DSAMPLE=... -DLIBRARY_DIR=... -DCC=... [-DCFLAGS=...] -P readme_example.cmake
file(READ "${README}" text)
string(REGEX MATCH "```c\n(#include <dlfcn.h>[^`]*)```" block "${text}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "no ```c block starting with #include <dlfcn.h> in ${README}")
endif()

if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp "/tmp")
endif()
string(RANDOM LENGTH 12 tag)
set(work "${tmp}/posterink-readme-${tag}")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/example.c" "${CMAKE_MATCH_1}")
file(COPY_FILE "${SAMPLE}" "${work}/in.bmp")

separate_arguments(extra UNIX_COMMAND "${CFLAGS}")
execute_process(COMMAND "${CC}" -std=c99 -Wall -Wextra -Wpedantic -Werror ${extra}
                        example.c -o example -ldl
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE built
                OUTPUT_VARIABLE compiler_out ERROR_VARIABLE compiler_out)
set(ran "not run")
if(built EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${LIBRARY_DIR}" ./example
                  WORKING_DIRECTORY "${work}" RESULT_VARIABLE ran
                  OUTPUT_VARIABLE run_out ERROR_VARIABLE run_out)
endif()
set(wrote FALSE)
if(EXISTS "${work}/out.bmp")
  file(SIZE "${work}/out.bmp" size)
  file(SIZE "${work}/in.bmp" in_size)
  if(size EQUAL in_size)
    set(wrote TRUE)
  endif()
endif()
file(REMOVE_RECURSE "${work}")

if(NOT built EQUAL 0)
  message(FATAL_ERROR "the README's example does not compile:\n${compiler_out}")
endif()
if(NOT ran EQUAL 0 OR NOT wrote)
  message(FATAL_ERROR "the README's example exited with ${ran} and wrote no whole result:\n${run_out}")
endif()
