# Compiler flags shared by every target of the build.
add_compile_options(-Wall -Wextra -Werror -fno-strict-aliasing)
# Processor faults (SIGSEGV, SIGFPE, ...) enter the condition dispatcher, which may unwind out
# of the faulting frame with a C++ exception: every instruction that can fault must be able
# to throw.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fnon-call-exceptions>)
# '$' is part of the BLISS-linkage routine names (nelo$chf_signal) and of the status names.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fdollars-in-identifiers>)
add_link_options(-Wl,--no-undefined -Wl,--as-needed)
