// Runs a script through the shell on an open session, quietly: what it printed, its
// errors in err (emptied first) and their count in errors.
#pragma once
#include <sstream>
#include <string>

#include "session.h"
#include "shell.h"

inline std::string runScript(zelsh::Session& s, const std::string& script, std::ostringstream& err, int& errors) {
  std::ostringstream out;
  err.str("");
  zelsh::Shell sh(s, out, err);
  sh.setQuiet(true);
  std::istringstream in(script);
  sh.runStream(in, "t.sql");
  errors = sh.errorCount();
  return out.str();
}
