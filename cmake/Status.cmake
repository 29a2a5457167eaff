# The status table (data/nelo_status.tbl) is the one source of the library's condition
# values: this makes the header of NELO$_... constants from it at configure time.
# Table lines: NAME VALUE TEXT...  (NAME without the NELO$_ prefix, VALUE in hex).
function(nelo_generate_status_header table out)
  file(STRINGS "${table}" lines)
  set(body "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    if(NOT line MATCHES "^([A-Z0-9_]+)[ \t]+(0x[0-9A-Fa-f]+)[ \t]+(.+)$")
      message(FATAL_ERROR "${table}: malformed line: ${line}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    # A status several areas use may be listed in each of their sections, with one value.
    if(DEFINED status_value_${name})
      string(TOLOWER "${status_value_${name}}" old)
      string(TOLOWER "${value}" new)
      if(NOT old STREQUAL new)
        message(FATAL_ERROR "${table}: ${name} defined twice with different values")
      endif()
      continue()
    endif()
    set(status_value_${name} "${value}")
    string(APPEND body "#define NELO$_${name} ((cond_value)${value}u)\n")
  endforeach()
  file(CONFIGURE OUTPUT "${out}" CONTENT
"/* Generated from data/nelo_status.tbl: do not edit. */
#ifndef SQL_NELO_NELO_STATUS_H
#define SQL_NELO_NELO_STATUS_H
#include <sql_nelo/cond_value.h>
${body}
#endif
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${table}")
  add_test(NAME status_values.sql_nelo
           COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/CheckStatusValues.cmake)
  set_tests_properties(status_values.sql_nelo PROPERTIES LABELS "sql_nelo")
endfunction()
