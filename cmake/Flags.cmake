# Compiler flags shared by every target of the build.
add_compile_options(-Wall -Wextra -Werror -fno-strict-aliasing)
# '$' is part of the BLISS-linkage routine names (nelo$chf_signal) and of the status names.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fdollars-in-identifiers>)
add_link_options(-Wl,--no-undefined -Wl,--as-needed)
