# Highway for the WebAssembly build: its headers only, with static dispatch to
# the WASM (SIMD128) target, so no run-time library is linked. The include
# folder holds nothing but a link to the system's hwy headers, because adding
# the system include folder itself would bring in the C library's headers in
# place of emscripten's own. Float-to-integer conversions that saturate
# instead of trapping, and bulk memory copies, are one instruction each in
# every browser with SIMD.
find_path(POSTERINK_HWY_HEADERS hwy/highway.h
  PATHS /usr/include /usr/local/include
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(hwy_link_folder ${CMAKE_BINARY_DIR}/hwy-headers)
if(NOT EXISTS ${hwy_link_folder}/hwy)
  file(MAKE_DIRECTORY ${hwy_link_folder})
  file(CREATE_LINK ${POSTERINK_HWY_HEADERS}/hwy ${hwy_link_folder}/hwy SYMBOLIC)
endif()
add_library(hwy::hwy INTERFACE IMPORTED)
set_target_properties(hwy::hwy PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${hwy_link_folder}
  INTERFACE_COMPILE_DEFINITIONS HWY_COMPILE_ONLY_STATIC
  INTERFACE_COMPILE_OPTIONS "-msimd128;-mnontrapping-fptoint;-mbulk-memory")
