// zelinfo: loads each of the project's shared libraries as a program would and says what
// it is (word size) and how many routines it offers, from the library's own export list.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Returns the number of names listed and adds those the library lacks to missing, which the caller
// has to set to zero first.
int count_names(const std::string& list_file, void* handle, int& missing) {
  std::ifstream in(list_file);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // The comment goes before trimming, so the blanks between a name and its '#' are removed too.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    auto b = line.find_first_not_of(" \t"), e = line.find_last_not_of(" \t\r");
    if (b == std::string::npos) continue;
    line = line.substr(b, e - b + 1);
    ++n;
    if (dlsym(handle, line.c_str()) == nullptr) ++missing;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelinfo BUILD-DIR SOURCE-DIR\n");
    return 2;
  }
  const std::string build = argv[1], source = argv[2];
  struct { const char* file; const char* list; const char* what; } libs[] = {
    {"sql_nelo/libsql_nelo.so", "sql_nelo/exports.list", "the runtime"},
    {"quillon/libquillonapi32.so", "quillon/exports.list", "the Quillon client"},
    {"zelnet/libzelnet.so", "zelnet/exports.list", "the bridge"},
  };
  // Becomes 1 on any failure and stays so, while the remaining libraries are still reported.
  int status = 0;
  for (auto& l : libs) {
    std::string path = build + "/" + l.file;
    // RTLD_NOW resolves every function reference at once, so an unresolved one fails here and not
    // at a first call. RTLD_LOCAL keeps one library's symbols from satisfying another's.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      std::printf("%-28s %-20s cannot be loaded: %s\n", l.file, l.what, dlerror());
      status = 1;
      continue;
    }
    int missing = 0;
    int n = count_names(source + "/" + l.list, h, missing);
    // The word size is that of this program, which holds for the library as well because dlopen
    // loads only libraries of the same one.
    std::printf("%-28s %-20s loaded, %d-bit, %d routines listed, %d found\n", l.file, l.what,
                static_cast<int>(sizeof(void*) * 8), n, n - missing);
    if (missing) status = 1;
    dlclose(h);
  }
  return status;
}
