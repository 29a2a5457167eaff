# Sanitizer builds, chosen with -DZEL_SANITIZE=ON (./run test --asan, in a build directory of
# its own). AddressSanitizer and UndefinedBehaviorSanitizer instrument every target; any
# report ends the process, so a test that triggers one fails.
#
# The runtime options live in cmake/sanitizer_options.c and are compiled into every
# executable of the build, so a test binary run by hand behaves as it does under ctest.
option(ZEL_SANITIZE "build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# The fuzz build (-DZEL_FUZZ=ON, clang; ./run fuzz) adds coverage instrumentation for
# libFuzzer to the same checks and builds the targets of fuzz/.
option(ZEL_FUZZ "build the libFuzzer targets of fuzz/ (clang)" OFF)

if(ZEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ZEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  # g++'s -Wmaybe-uninitialized misfires inside <regex> once the sanitizer's checks are
  # inlined; the warning stays on in every other build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(-fsanitize=address,undefined)
  add_library(zel_sanitizer_options OBJECT "${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.c")
  link_libraries($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:zel_sanitizer_options>)
  # Tests that check fault handling, stack walks or symbol names ask for this to know
  # whether they run under the sanitizer (see tests/sanitizer.h).
  add_compile_definitions(ZEL_SANITIZE=1)
endif()
