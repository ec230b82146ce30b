# Fails unless the shared library needs only the C and C++ runtimes, Highway's
# run-time library (which picks the smoothing's vector code) and, in an
# instrumented build, the sanitizers' runtimes: the picture format libraries
# belong to the command-line tool alone.
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]]+\\]" entries "${dynamic}")
set(unexpected "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${entry}")
  if(NOT name MATCHES "^(libc|libm|libstdc\\+\\+|libgcc_s|libhwy|libc\\+\\+|libc\\+\\+abi|libunwind|ld-linux[-a-z0-9_]*|libasan|libubsan|libpthread|libdl|librt)\\.so")
    list(APPEND unexpected "${name}")
  endif()
endforeach()
if(NOT entries)
  message(FATAL_ERROR "no NEEDED entries found in ${LIBRARY}")
endif()
if(unexpected)
  message(FATAL_ERROR "the shared library needs ${unexpected}")
endif()
