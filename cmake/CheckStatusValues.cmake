# ctest script: the library's condition values (facility 1390, 0x056Exxxx) are written as
# numbers only in data/nelo_status.tbl; sources and public headers use the NELO$_ names
# the build generates from it. Tests may spell values out, to check the table itself.
# Fails naming each file and line that writes such a number.
set(found "")
foreach(dir IN ITEMS include sql_nelo zelnet quillon tools)
  file(GLOB_RECURSE files "${ROOT}/${dir}/*.c" "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.h")
  foreach(f IN LISTS files)
    file(STRINGS "${f}" lines REGEX "0[xX]0?56[eE][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]")
    foreach(l IN LISTS lines)
      file(RELATIVE_PATH rel "${ROOT}" "${f}")
      string(STRIP "${l}" l)
      string(APPEND found "\n  ${rel}: ${l}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "condition values written outside data/nelo_status.tbl (name them there):${found}")
endif()
message(STATUS "condition values are named only in data/nelo_status.tbl")
