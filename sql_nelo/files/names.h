// The parts of a file name, as name parsing splits it.
#ifndef NELO_FILES_NAMES_H
#define NELO_FILES_NAMES_H

#include <string>
#include <string_view>

namespace nelo::files {

struct name_parts {
  std::string directory;  // up to and including the last "/" (a %LOGICAL% start translated)
  std::string name;
  std::string type;  // from the last "." after the directory, the "." included
};

// Splits a name: double quotes removed in pairs; the type from the last "." that no "/"
// follows; the directory up to the last "/"; "%NAME%rest" as a directory becomes the
// translation of the logical name NAME followed by rest (left as it is without one).
name_parts parse_name(std::string_view text);

}  // namespace nelo::files

#endif
