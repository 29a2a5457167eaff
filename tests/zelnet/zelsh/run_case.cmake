cmake_minimum_required(VERSION 3.25)
# Runs zelsh for one case directory and compares what it printed with what the case
# expects. A case directory holds:
#   args          the arguments, one a line (default: --create @WORK@/test.db -f script.sql);
#                 @WORK@ is the case's fresh work directory, @CASE@ the case directory
#   script.sql    the script (when the arguments name it; they run in the case directory)
#   stdin         text fed to the shell's standard input (default: nothing)
#   expected.out  standard output; expected.err standard error (missing: empty)
#   exit          the exit status (missing: 0)
#   *.db          files copied into the work directory first, which must come out of
#                 the run unchanged
#   addresses     (empty) when present, every run of eight hexadecimal digits reads
#                 <hex>: trace lines carry addresses
# Before comparing, the work directory's path reads @WORK@ and times "Time: N ms" read
# "Time: <ms>".
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(GLOB fixtures "${CASE}/*.db")
foreach(f IN LISTS fixtures)
  file(COPY "${f}" DESTINATION "${WORK}")
endforeach()

set(args --create @WORK@/test.db -f script.sql)
if(EXISTS "${CASE}/args")
  file(STRINGS "${CASE}/args" args ENCODING UTF-8)
endif()
set(resolved "")
foreach(a IN LISTS args)
  string(REPLACE "@WORK@" "${WORK}" a "${a}")
  string(REPLACE "@CASE@" "${CASE}" a "${a}")
  list(APPEND resolved "${a}")
endforeach()

set(input "/dev/null")
if(EXISTS "${CASE}/stdin")
  set(input "${CASE}/stdin")
endif()
execute_process(COMMAND "${ZELSH}" ${resolved}
  WORKING_DIRECTORY "${CASE}"
  INPUT_FILE "${input}"
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)

set(want_rc 0)
if(EXISTS "${CASE}/exit")
  file(STRINGS "${CASE}/exit" want_rc LIMIT_COUNT 1)
endif()
set(failed FALSE)
foreach(stream out err)
  set(text "${${stream}}")
  string(REPLACE "${WORK}" "@WORK@" text "${text}")
  string(REGEX REPLACE "Time: [0-9]+\\.[0-9]+ ms" "Time: <ms>" text "${text}")
  if(EXISTS "${CASE}/addresses")
    string(REGEX REPLACE "[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]" "<hex>" text "${text}")
  endif()
  set(want "")
  if(EXISTS "${CASE}/expected.${stream}")
    file(READ "${CASE}/expected.${stream}" want)
  endif()
  if(NOT text STREQUAL want)
    file(WRITE "${WORK}/actual.${stream}" "${text}")
    message("standard ${stream} differs from ${CASE}/expected.${stream}; got (also in ${WORK}/actual.${stream}):\n${text}")
    set(failed TRUE)
  endif()
endforeach()
if(NOT rc STREQUAL want_rc)
  message("exit status ${rc}, expected ${want_rc}")
  set(failed TRUE)
endif()
foreach(f IN LISTS fixtures)
  get_filename_component(n "${f}" NAME)
  file(SHA256 "${f}" before)
  file(SHA256 "${WORK}/${n}" after)
  if(NOT before STREQUAL after)
    message("the fixture ${n} was changed by the run")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "case ${CASE} failed")
endif()
