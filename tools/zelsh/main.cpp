// zelsh: an SQL shell over the bridge, as a managed data provider uses it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "session.h"
#include "shell.h"

namespace {

const char kUsage[] =
    "usage: zelsh [options] DATABASE-FILE\n"
    "       zelsh [options] --attach //NODE/DATABASE\n"
    "options:\n"
    "  --create              make DATABASE-FILE as a new database first\n"
    "  --attach SPEC         connect with a full attach specification\n"
    "  -c SQL                run the statement(s) SQL and leave\n"
    "  -f FILE               run the statements of FILE and leave\n"
    "  --user NAME           user name for the connection\n"
    "  --password-file FILE  read the password from the first line of FILE\n"
    "  --trace MASK          the bridge's trace level (decimal or 0x...), lines on stderr\n"
    "  --help                this text\n"
    "Without -c or -f, statements are read from the terminal.\n";

int usage(const char* why) {
  if (why != nullptr) std::fprintf(stderr, "zelsh: %s\n", why);
  std::fputs(kUsage, stderr);
  return 2;
}

void printErrors(const std::vector<zelsh::BridgeError>& errors) {
  for (const auto& e : errors) std::fprintf(stderr, "zelsh: %s", zelsh::errorText(e).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool create = false;
  std::string database, attach, command, script, user, passwordFile;
  bool haveCommand = false;
  uint32_t trace = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--create") {
      create = true;
    } else if (a == "--attach" || a == "-c" || a == "-f" || a == "--user" || a == "--password-file" || a == "--trace") {
      const char* v = value(a.c_str());
      if (v == nullptr) return usage((a + " needs a value").c_str());
      if (a == "--attach") attach = v;
      else if (a == "-c") command = v, haveCommand = true;
      else if (a == "-f") script = v;
      else if (a == "--user") user = v;
      else if (a == "--password-file") passwordFile = v;
      else {
        char* end = nullptr;
        const unsigned long m = std::strtoul(v, &end, 0);
        if (end == v || *end != '\0') return usage("--trace takes a number");
        trace = static_cast<uint32_t>(m);
      }
    } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
      return usage("a password is never given on the command line: use --password-file");
    } else if (!a.empty() && a[0] == '-') {
      return usage(("unknown option " + a).c_str());
    } else if (database.empty()) {
      database = a;
    } else {
      return usage("only one database may be named");
    }
  }
  if (database.empty() == attach.empty()) return usage("name one database: a file or --attach SPEC");
  if (create && database.empty()) return usage("--create needs a database file");
  if (haveCommand && !script.empty()) return usage("give either -c or -f, not both");

  // Everything the session needs is read before the database is touched.
  std::ifstream scriptFile;
  if (!script.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(script, ec)) {
      std::fprintf(stderr, "zelsh: cannot read the script %s: it is a directory\n", script.c_str());
      return 1;
    }
    scriptFile.open(script);
    if (!scriptFile.is_open()) {
      std::fprintf(stderr, "zelsh: cannot read the script %s: %s\n", script.c_str(), std::strerror(errno));
      return 1;
    }
  }
  zelsh::ConnectOptions options;
  options.user = user;
  options.traceMask = trace;
  if (!passwordFile.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(passwordFile, ec)) {
      std::fprintf(stderr, "zelsh: cannot read the password file %s: it is a directory\n", passwordFile.c_str());
      return 1;
    }
    std::ifstream pf(passwordFile);
    std::string first;
    if (!pf.is_open() || (!std::getline(pf, first) && pf.bad())) {
      std::fprintf(stderr, "zelsh: cannot read the password file %s: %s\n", passwordFile.c_str(), std::strerror(errno));
      return 1;
    }
    if (!first.empty() && first.back() == '\r') first.pop_back();
    options.password = first;
  }

  std::vector<zelsh::BridgeError> errors;
  if (create) {
    std::error_code ec;
    if (std::filesystem::exists(database, ec)) {
      std::fprintf(stderr, "zelsh: %s exists already; --create makes a new database only\n", database.c_str());
      return 1;
    }
    if (!zelsh::Session::createDatabase(database, trace, errors)) {
      std::fprintf(stderr, "zelsh: the database %s could not be created\n", database.c_str());
      printErrors(errors);
      return 1;
    }
  }
  options.attachSpec = attach.empty() ? "//local/" + database : attach;
  zelsh::Session session;
  const bool opened = session.open(options, errors);
  // The bridge keeps its own copy; the shell's goes at once.
  std::fill(options.password.begin(), options.password.end(), '\0');
  if (!opened) {
    std::fprintf(stderr, "zelsh: cannot open %s\n", attach.empty() ? database.c_str() : attach.c_str());
    printErrors(errors);
    return 1;
  }
  zelsh::Shell shell(session, std::cout, std::cerr);
  // A person at a terminal sees errors as they happen; only scripts and piped input end
  // with a failing status when a statement failed.
  bool interactive = false;
  if (haveCommand) {
    std::istringstream in(command);
    shell.runStream(in, "", false);
  } else if (!script.empty()) {
    shell.runStream(scriptFile, script, false);
  } else {
    interactive = isatty(0) != 0;
    if (interactive) std::cout << "zelsh: connected to " << options.attachSpec << "; .help lists the commands\n";
    shell.runStream(std::cin, "", interactive);
  }
  session.close();
  return interactive || shell.errorCount() == 0 ? 0 : 1;
}
