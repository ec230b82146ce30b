# Compiles one of the README's C programs as it stands, warnings as errors, and
# runs it in a fresh temporary folder that holds the bundled sample under the
# name the program reads. Fails if the program does not build, does not return
# 0 or writes no whole result.
#     cmake -DREADME=... -DFIRST_INCLUDE=<dlfcn.h> -DSAMPLE=... -DINPUT=in.bmp -DOUTPUT=out.bmp
#           -DLIBRARY_DIR=... -DCC=... [-DINCLUDE_DIR=...] [-DLINK=...] [-DCFLAGS=...]
#           [-DMARK=...] [-DSAME_AS=...] [-DPRINTS=...] -P readme_example.cmake
# The program is the first ```c block whose first line includes FIRST_INCLUDE
# (and that holds MARK, if given). With INCLUDE_DIR it is built against the
# public header and linked with the library by its path; otherwise it finds
# the library at run time on the loader's path. A program that writes no file
# (no OUTPUT) must print what the regular expression PRINTS matches instead.
# With SAME_AS, the block must be that file's text, byte for byte.
file(READ "${README}" text)
# The programs' semicolons and brackets would cut a CMake list of them apart.
string(REPLACE ";" "@semicolon@" text "${text}")
string(REPLACE "[" "@open@" text "${text}")
string(REPLACE "]" "@close@" text "${text}")
string(REGEX MATCHALL "```c\n#include ${FIRST_INCLUDE}[^`]*```" blocks "${text}")
set(program "")
foreach(block IN LISTS blocks)
  if(NOT DEFINED MARK OR block MATCHES "${MARK}")
    string(REGEX REPLACE "^```c\n(.*)```$" "\\1" program "${block}")
    string(REPLACE "@semicolon@" ";" program "${program}")
    string(REPLACE "@open@" "[" program "${program}")
    string(REPLACE "@close@" "]" program "${program}")
    break()
  endif()
endforeach()
if(program STREQUAL "")
  message(FATAL_ERROR "no ```c block starting with #include ${FIRST_INCLUDE} in ${README}")
endif()
if(SAME_AS)
  file(READ "${SAME_AS}" shipped)
  if(NOT shipped STREQUAL program)
    message(FATAL_ERROR "the README's program differs from ${SAME_AS}")
  endif()
endif()

if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp "/tmp")
endif()
string(RANDOM LENGTH 12 tag)
set(work "${tmp}/posterink-readme-${tag}")
file(MAKE_DIRECTORY "${work}")
if(INPUT)
  get_filename_component(input_dir "${work}/${INPUT}" DIRECTORY)
  file(MAKE_DIRECTORY "${input_dir}")
endif()
file(WRITE "${work}/example.c" "${program}")
if(INPUT)
  file(COPY_FILE "${SAMPLE}" "${work}/${INPUT}")
endif()

separate_arguments(extra UNIX_COMMAND "${CFLAGS}")
if(INCLUDE_DIR)
  set(link "-I${INCLUDE_DIR}" "-L${LIBRARY_DIR}" -lposterink "-Wl,-rpath,${LIBRARY_DIR}")
  set(loader_path "")
else()
  set(link -ldl)
  set(loader_path "LD_LIBRARY_PATH=${LIBRARY_DIR}")
endif()
execute_process(COMMAND "${CC}" -std=c99 -Wall -Wextra -Wpedantic -Werror ${extra}
                        example.c -o example ${link}
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE built
                OUTPUT_VARIABLE compiler_out ERROR_VARIABLE compiler_out)
set(ran "not run")
if(built EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${loader_path} ./example
                  WORKING_DIRECTORY "${work}" RESULT_VARIABLE ran
                  OUTPUT_VARIABLE run_out ERROR_VARIABLE run_out)
endif()
set(wrote FALSE)
if(NOT OUTPUT)
  if(run_out MATCHES "${PRINTS}")
    set(wrote TRUE)
  endif()
elseif(EXISTS "${work}/${OUTPUT}")
  file(SIZE "${work}/${OUTPUT}" size)
  file(SIZE "${SAMPLE}" in_size)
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
