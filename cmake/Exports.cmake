# Export lists. Each library has one list file (one name per line, '#' starts a comment);
# the linker version script and the export check are both made from it.
function(zel_export_list target list_file)
  file(STRINGS "${list_file}" lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(NOT line STREQUAL "")
      list(APPEND names "${line}")
    endif()
  endforeach()
  set(script "{\n")
  if(names)
    string(APPEND script "  global:\n")
    foreach(n IN LISTS names)
      string(APPEND script "    ${n};\n")
    endforeach()
  endif()
  string(APPEND script "  local: *;\n};\n")
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")
  file(CONFIGURE OUTPUT "${map}" CONTENT "${script}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
  target_link_options(${target} PRIVATE "-Wl,--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
  add_test(NAME exports.${target}
           COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DLIST=${list_file}
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake)
  set_tests_properties(exports.${target} PROPERTIES LABELS "exports")
endfunction()

# The import list of a library: the names it may import from another library (FROM: a
# regular expression that the other library's names match); the import check is made
# from it.
function(zel_import_list target list_file from)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${list_file}")
  add_test(NAME imports.${target}
           COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DLIST=${list_file} -DIMPORTS=1 "-DFROM=${from}"
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake)
  set_tests_properties(imports.${target} PROPERTIES LABELS "exports")
endfunction()
