# ctest script: the objects of a library, outside the one place that may call the
# operating system (sql_nelo/platform/, zelnet/os.cpp, quillon/os.cpp), reference none of
# the system routines below. Arguments: NM, OBJECTS and ALLOW ('|'-separated), SKIP (a
# regular expression of object paths that may call the operating system).
#
# Refused, by the undefined symbols `nm -u` shows:
#   files and descriptors     open, openat, creat, read, pread, readv, write, pwrite,
#                             writev, fopen, freopen, fdopen (and their 64-bit forms)
#   the environment           getenv, secure_getenv, setenv, unsetenv, putenv, clearenv
#   modules                   dlopen, dlmopen, dlsym, dlvsym, dlclose
#   memory mappings           mmap, mmap64, munmap, mremap, mprotect
#   raw system calls          syscall
#   threads and processes     pthread_create, std::thread's constructor (the platform's
#                             thread service starts threads), clone, fork, vfork,
#                             posix_spawn, posix_spawnp, the exec family, system, popen
#   standard streams          stdin, stdout, stderr, printf, vprintf, puts, putchar, perror
#   process facts and clocks  getpid, gettimeofday, clock_gettime, time, localtime,
#                             localtime_r, gmtime, gmtime_r, nanosleep, usleep, sleep,
#                             std::chrono's system_clock::now and steady_clock::now
#   the file system           std::filesystem
#   the locale                setlocale
#   volumes, lists and modules statvfs, fstatvfs, acl_set_fd, acl_get_file, acl_set_file,
#                             dl_iterate_phdr
#   errno                     __errno_location (errno never leaves the platform layer)
# A library may be allowed some of these (ALLOW), each with its reason where the check is
# added.
#
# Allowed everywhere, though some compile to system routines: the standard library's own
# synchronisation (std::mutex, std::recursive_mutex, std::condition_variable,
# std::call_once, function-local statics: pthread_mutex_*, pthread_cond_*, pthread_once),
# std::this_thread::yield (sched_yield), std::atomic waits, the C library's pure routines
# (snprintf, strtod, memcpy ...), and ending the process (exit, _Exit, abort).
cmake_minimum_required(VERSION 3.25)
set(refused
  open open64 openat openat64 creat creat64 read pread pread64 readv write pwrite pwrite64 writev
  fopen fopen64 freopen freopen64 fdopen
  getenv secure_getenv setenv unsetenv putenv clearenv
  dlopen dlmopen dlsym dlvsym dlclose
  mmap mmap64 munmap mremap mprotect
  syscall
  pthread_create clone fork vfork posix_spawn posix_spawnp execl execle execlp execv execve execvp execvpe
  system popen
  stdin stdout stderr printf vprintf puts putchar perror
  setlocale
  statvfs statvfs64 fstatvfs fstatvfs64 acl_set_fd acl_get_file acl_set_file dl_iterate_phdr
  getpid gettimeofday clock_gettime clock_gettime64 __clock_gettime64 time time64 __time64
  localtime localtime_r localtime64 localtime64_r __localtime64 __localtime64_r gmtime gmtime_r
  nanosleep __nanosleep64 usleep sleep
  __errno_location)
# Mangled-name prefixes: std::thread, std::filesystem, the standard clocks' now().
set(refused_prefixes _ZNSt6thread _ZNSt10filesystem _ZNSt6chrono3_V212system_clock3now
  _ZNSt6chrono3_V212steady_clock3now)

string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" allowed "${ALLOW}")
if(allowed)
  list(REMOVE_ITEM refused ${allowed})
endif()
list(JOIN refused "|" names)
list(JOIN refused_prefixes "|" prefixes)
set(pattern "^((${names})|(${prefixes})[^ ]*)(@[^ ]*)? U")
set(checked "")
foreach(object IN LISTS objects)
  if(NOT (SKIP AND object MATCHES "${SKIP}"))
    list(APPEND checked "${object}")
  endif()
endforeach()
list(LENGTH checked count)
if(count EQUAL 0)
  message(FATAL_ERROR "no objects to check")
endif()
# One nm for every object: "<object>:" heads the lines of each.
execute_process(COMMAND "${NM}" -u -A --format=posix ${checked} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found "")
foreach(line IN LISTS lines)
  # -A: "<object>: <symbol> U"
  if(line MATCHES "^([^:]+): (.*)$")
    set(object "${CMAKE_MATCH_1}")
    set(rest "${CMAKE_MATCH_2}")
    if(rest MATCHES "${pattern}")
      get_filename_component(name "${object}" NAME)
      string(APPEND found "\n  ${name}: ${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "system routines called outside the platform layer (give the platform a service for them):${found}")
endif()
message(STATUS "${count} objects call no system routine directly")
