# Fails if the shared library's machine code holds any fused multiply-add: the
# results are defined by separately rounded multiplies and adds.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t]v?f(n)?m(add|sub)[0-9a-z]*[ \t]" fused "${listing}")
if(fused)
  list(REMOVE_DUPLICATES fused)
  message(FATAL_ERROR "fused multiply-adds in ${LIBRARY}: ${fused}")
endif()
string(FIND "${listing}" "smooth_interior_avx2" kernel)
if(kernel EQUAL -1)
  message(FATAL_ERROR "no vector kernel found in ${LIBRARY}: the check saw nothing")
endif()
