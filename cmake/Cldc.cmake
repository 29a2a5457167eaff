# cldc_add_table(<target> <source.cld> <symbol>): compiles a command-definition source
# with tools/cldc at build time into a C++ source that defines the table as
#   extern "C" const unsigned char <symbol>[];  extern "C" const size_t <symbol>_size;
# and makes it the object library <target>, to be linked by whoever uses the table.
function(cldc_add_table target source symbol)
  get_filename_component(source "${source}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND $<TARGET_FILE:cldc> -c "${symbol}" "${source}" "${out}"
    DEPENDS cldc "${source}"
    COMMENT "Compiling the command table ${source}"
    VERBATIM)
  add_library(${target} OBJECT "${out}")
endfunction()
