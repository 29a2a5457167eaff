# The system-call check of a library (see CheckSystemCalls.cmake): a ctest over the
# objects of object_target, skipping the objects whose path matches skip (the library's
# one operating-system file), refusing every listed system routine but those in allow.
function(zel_system_call_check name object_target label skip allow)
  string(REPLACE ";" "|" allow "${allow}")
  add_test(NAME system_calls.${name}
           COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${object_target}>,|>"
                   "-DSKIP=${skip}" "-DALLOW=${allow}" -P ${CMAKE_SOURCE_DIR}/cmake/CheckSystemCalls.cmake)
  set_tests_properties(system_calls.${name} PROPERTIES LABELS "${label}")
endfunction()

# The linkage check of a shared library (see CheckLinkage.cmake): a ctest that the built
# library names no needed library matching needed_regex and leaves no symbol matching
# symbol_regex undefined (a library it loads on demand instead of linking).
function(zel_linkage_check name target label needed_regex symbol_regex)
  add_test(NAME linkage.${name}
           COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF} "-DLIBRARY=$<TARGET_FILE:${target}>"
                   "-DNEEDED=${needed_regex}" "-DSYMBOLS=${symbol_regex}" -P ${CMAKE_SOURCE_DIR}/cmake/CheckLinkage.cmake)
  set_tests_properties(linkage.${name} PROPERTIES LABELS "${label}")
endfunction()
