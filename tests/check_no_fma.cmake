# Fails if the shared library's machine code holds a fused multiply-add
# outside the certified pass of the smoothing: the exact results are defined by
# separately rounded multiplies and adds. The certified pass (its functions
# live in Highway's per-target namespaces, posterink::N_<target>) may fuse,
# since its bound allows for it and the exact kernels recompute what it
# cannot decide.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
set(fused_pattern "[ \t]v?f(n)?m(add|sub)[0-9a-z]*[ \t]")

# One list element per function: each starts at its "address <name>:" line.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REGEX REPLACE "\n([0-9a-f]+ <[^>\n]+>:)" ";\\1" functions "${listing}")

set(offenders "")
set(certified_fused OFF)
foreach(function IN LISTS functions)
  if(NOT function MATCHES "${fused_pattern}")
    continue()
  endif()
  string(REGEX MATCH "^[0-9a-f]+ <([^>\n]+)>:" header "${function}")
  set(name "${CMAKE_MATCH_1}")
  if(name MATCHES "^_ZN9posterink[0-9]+N_[A-Z0-9_]+[0-9]+[A-Za-z]*Certified")
    set(certified_fused ON)
  else()
    list(APPEND offenders "${name}")
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "fused multiply-adds in ${LIBRARY}, in: ${offenders}")
endif()

string(FIND "${listing}" "smooth_interior_avx2" kernel)
if(kernel EQUAL -1)
  message(FATAL_ERROR "no vector kernel found in ${LIBRARY}: the check saw nothing")
endif()
# The certified pass for processors with FMA must be there and must fuse, or
# the exclusion above would be excusing nothing.
if(NOT certified_fused)
  message(FATAL_ERROR "no fused multiply-add in the certified pass of ${LIBRARY}: the check cannot tell it apart")
endif()
