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
#include <vector>

#include "lineread.h"
#include "session.h"
#include "shell.h"

// The shell's own version; --version shows it beside the bridge's.
#define ZELSH_VERSION 2

namespace {

// Goes to standard output with status 0 for --help, and to standard error through usage() for a
// command-line mistake.
const char kUsage[] =
    "usage: zelsh [options] DATABASE-FILE\n"
    "       zelsh [options] --attach //NODE/DATABASE\n"
    "options:\n"
    "  --create                 make DATABASE-FILE as a new database first\n"
    "  --attach SPEC            connect with a full attach specification\n"
    "  -c SQL                   run the statement(s) SQL (may be given more than once)\n"
    "  -f FILE                  run the statements of FILE (may be given more than once)\n"
    "  -1, --single-transaction run everything in one transaction; an error rolls it back\n"
    "  -bail, --bail            stop at the first error\n"
    "  -q, --quiet              no banner, row counts or row-count footers\n"
    "  --verbose                errors with the bridge's whole message and status\n"
    "  --user NAME              user name for the connection\n"
    "  --password-file FILE     read the password from the first line of FILE\n"
    "  --trace MASK             the bridge's trace level (decimal or 0x...), lines on stderr\n"
    "  --version                the shell's and the bridge's versions\n"
    "  --help                   this text\n"
    "-c and -f run in the order given. Without them, statements are read from standard\n"
    "input: at a terminal with line editing and history (~/.zelsh_history).\n";

// Returns the exit status 2, so main can end with "return usage(...)"; failures after the command
// line was understood end with 1 instead.
int usage(const char* why) {
  if (why != nullptr) std::fprintf(stderr, "zelsh: %s\n", why);
  std::fputs(kUsage, stderr);
  return 2;
}

// No line break is added here: errorText has to bring its own.
void printErrors(const std::vector<zelsh::BridgeError>& errors, bool verbose) {
  for (const auto& e : errors) std::fprintf(stderr, "zelsh: %s", zelsh::errorText(e, verbose).c_str());
}

// A -c text or a -f file, in the order given.
struct Source {
  bool file = false;
  std::string text;  // the SQL, or the file's name
};

// Why a database file cannot be opened, said before the bridge is asked.
bool checkDatabaseFile(const std::string& path) {
  // With an error_code, status() reports a failure instead of throwing. Only a missing file and a
  // directory are refused here; other trouble, such as a denied permission, passes on to
  // session.open.
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (st.type() == std::filesystem::file_type::not_found) {
    std::fprintf(stderr, "zelsh: %s: no such database file (zelsh --create %s makes a new one)\n", path.c_str(),
                 path.c_str());
    return false;
  }
  if (st.type() == std::filesystem::file_type::directory) {
    std::fprintf(stderr, "zelsh: %s is a directory, not a database file\n", path.c_str());
    return false;
  }
  return true;
}

std::string historyPath() {
  const char* home = std::getenv("HOME");
  // An empty path tells LineReader neither to load nor to save a history.
  if (home == nullptr || *home == '\0') return std::string();
  return std::string(home) + "/.zelsh_history";
}

}  // namespace

// Runs in fixed stages: read the options, check the files, connect, run the sources or standard
// input, end the transaction, close. The status is 2 for a wrong command line, 1 for a failure and
// 0 otherwise.
int main(int argc, char** argv) {
  bool create = false, single = false, bail = false, quiet = false, verbose = false;
  std::string database, attach, user, passwordFile;
  std::vector<Source> sources;
  uint32_t trace = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it again as an
    // option. A value may therefore start with a dash; null means the arguments have run out.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("zelsh %d (bridge image version %d)\n", ZELSH_VERSION, ZEL_SHARED_IMAGE_VERSION);
      return 0;
    } else if (a == "--create") {
      create = true;
    } else if (a == "-1" || a == "--single-transaction") {
      single = true;
    } else if (a == "-bail" || a == "--bail") {
      bail = true;
    } else if (a == "-q" || a == "--quiet") {
      quiet = true;
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--attach" || a == "-c" || a == "-f" || a == "--user" || a == "--password-file" || a == "--trace") {
      const char* v = value();
      if (v == nullptr) return usage((a + " needs a value").c_str());
      if (a == "--attach") attach = v;
      else if (a == "-c") sources.push_back(Source{false, v});
      else if (a == "-f") sources.push_back(Source{true, v});
      else if (a == "--user") user = v;
      else if (a == "--password-file") passwordFile = v;
      else {
        char* end = nullptr;
        // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, and a leading 0
        // means octal, so "010" gives 8.
        const unsigned long m = std::strtoul(v, &end, 0);
        // end == v catches a text without digits, and *end catches something left over, as in
        // "12x".
        if (end == v || *end != '\0') return usage("--trace takes a number");
        trace = static_cast<uint32_t>(m);
      }
    } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
      // Tested ahead of the unknown-option branch to give this advice. Command-line arguments can
      // show up in process listings.
      return usage("a password is never given on the command line: use --password-file");
    } else if (!a.empty() && a[0] == '-') {
      return usage(("unknown option " + a).c_str());
    } else if (database.empty()) {
      database = a;
    } else {
      return usage("only one database may be named");
    }
  }
  // The two are equal when both are empty or both are set, so this one test refuses no database as
  // well as two.
  if (database.empty() == attach.empty()) return usage("name one database: a file or --attach SPEC");
  // Exactly one of the two is set by now, so this refuses --create together with --attach.
  if (create && database.empty()) return usage("--create needs a database file");

  // Everything the session needs is read before the database is touched.
  for (const Source& s : sources) {
    // The files are only opened as a test here, and runFile gets the name later. A missing second
    // script is thus found before the first has changed anything.
    if (!s.file) continue;
    std::error_code ec;
    // Tested separately because opening a directory for reading can succeed and fail only at the
    // first read.
    if (std::filesystem::is_directory(s.text, ec)) {
      std::fprintf(stderr, "zelsh: cannot read the script %s: it is a directory\n", s.text.c_str());
      return 1;
    }
    std::ifstream f(s.text);
    if (!f.is_open()) {
      std::fprintf(stderr, "zelsh: cannot read the script %s: %s\n", s.text.c_str(), std::strerror(errno));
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
    // An empty file is no error: getline fails at the end of input without setting bad(), and the
    // password stays empty.
    if (!pf.is_open() || (!std::getline(pf, first) && pf.bad())) {
      std::fprintf(stderr, "zelsh: cannot read the password file %s: %s\n", passwordFile.c_str(), std::strerror(errno));
      return 1;
    }
    // getline drops only the line feed, so a file with CRLF line ends would leave a carriage
    // return in the password.
    if (!first.empty() && first.back() == '\r') first.pop_back();
    options.password = first;
  }

  std::vector<zelsh::BridgeError> errors;
  if (create) {
    std::error_code ec;
    // Checked first so that an existing file never reaches createDatabase. A new database is then
    // opened below like any other.
    if (std::filesystem::exists(database, ec)) {
      std::fprintf(stderr, "zelsh: %s exists already; --create makes a new database only\n", database.c_str());
      return 1;
    }
    if (!zelsh::Session::createDatabase(database, trace, errors)) {
      std::fprintf(stderr, "zelsh: the database %s could not be created\n", database.c_str());
      printErrors(errors, verbose);
      return 1;
    }
  } else if (!database.empty() && !checkDatabaseFile(database)) {
    return 1;
  }
  // The path is appended as given: "a.db" becomes "//local/a.db", and "/data/a.db" becomes
  // "//local//data/a.db".
  options.attachSpec = attach.empty() ? "//local/" + database : attach;
  zelsh::Session session;
  // The result is kept and tested only after the password has been moved to secrets and
  // overwritten, so that happens on failure too.
  const bool opened = session.open(options, errors);
  // The history must never hold the password: it is kept (as a secret the history
  // refuses) only while the terminal session runs; the bridge has its own copy.
  std::vector<std::string> secrets;
  if (!options.password.empty()) secrets.push_back(options.password);
  std::fill(options.password.begin(), options.password.end(), '\0');
  if (!opened) {
    const char* name = attach.empty() ? database.c_str() : attach.c_str();
    // Recognised by the message text, so a change of that wording brings back the general "cannot
    // open" line. When it matches, the short line replaces the bridge's messages unless --verbose
    // asks for them.
    bool notDatabase = false;
    for (const auto& e : errors)
      if (e.message.find("not a database") != std::string::npos) notDatabase = true;
    if (notDatabase) std::fprintf(stderr, "zelsh: %s is not a database file\n", name);
    else std::fprintf(stderr, "zelsh: cannot open %s\n", name);
    if (!notDatabase || verbose) printErrors(errors, verbose);
    for (auto& s : secrets) std::fill(s.begin(), s.end(), '\0');
    return 1;
  }
  // Results are written through a buffer of their own, not a write per value; the shell
  // flushes standard output before every error line, so the two stay in order.
  std::ios::sync_with_stdio(false);
  zelsh::Shell shell(session, std::cout, std::cerr);
  shell.setVerbose(verbose);
  shell.setBail(bail);
  shell.setQuiet(quiet);
  // Must come before the first source, so that every statement falls inside the transaction.
  if (single && !shell.beginSingleTransaction()) return 1;
  bool interactive = false;
  if (!sources.empty()) {
    for (const Source& s : sources) {
      // A false result skips the sources that are left, but the transaction and the session are
      // still ended below.
      bool go = true;
      if (s.file) {
        go = shell.runFile(s.text);
      } else {
        // A -c text takes the same path as piped input, as a stream with an empty name.
        std::istringstream in(s.text);
        go = shell.runStream(in, "");
      }
      if (!go) break;
    }
  } else if (isatty(0) != 0) {
    // Reached only without -c and -f, so a command with sources never prompts, even at a terminal.
    interactive = true;
    if (!quiet) std::cout << "zelsh: connected to " << options.attachSpec << "; .help lists the commands\n";
    // Lives only in this block: its destructor saves the history before the session is closed.
    zelsh::LineReader reader("zelsh", historyPath(), secrets);
    shell.runInteractive(reader);
  } else {
    shell.runStream(std::cin, "stdin");
  }
  for (auto& s : secrets) std::fill(s.begin(), s.end(), '\0');
  // Stays true without --single-transaction. With it, a transaction that could not be ended well
  // gives status 1 even after an interactive session.
  bool kept = true;
  if (single) kept = shell.endSingleTransaction();
  // Comes after endSingleTransaction, which still needs the open session.
  session.close();
  // A person at a terminal sees errors as they happen; only scripts and piped input end
  // with a failing status when a statement failed.
  return kept && (interactive || shell.errorCount() == 0) ? 0 : 1;
}
