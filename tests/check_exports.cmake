# Fails unless the library's defined dynamic symbols are exactly the names
# posterink.h documents: PosterInk and the in-memory API.
set(documented
  PosterInk
  posterink_api_level
  posterink_instruction_sets
  posterink_knob_count
  posterink_knob_info
  posterink_layout_bytes
  posterink_look_check
  posterink_look_from_style
  posterink_look_get
  posterink_look_init
  posterink_look_parse
  posterink_look_parse_words
  posterink_look_set
  posterink_options_init
  posterink_render
  posterink_status_string
  posterink_style_count
  posterink_style_description
  posterink_style_name
  posterink_version
)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
list(SORT documented)
if(NOT names STREQUAL documented)
  message(FATAL_ERROR "exported symbols: ${names}\ndocumented: ${documented}")
endif()
