// colupdate-run [--] [COLUMN_LIST_FILE]: loads libcolupdate.so the way the mail server's installer does,
// calls DBUpdate once and prints and returns its result.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// COLUPDATE_LIBRARY when set; otherwise the library beside this program (the build tree), then in
// ../lib (an installed tree), then wherever the dynamic loader finds it.
std::string LibraryPath() {
  const char* configured = std::getenv("COLUPDATE_LIBRARY");
  if (configured != nullptr && *configured != '\0') return configured;
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string dir(self, static_cast<std::size_t>(length));
    dir.erase(dir.rfind('/') + 1);
    for (const char* relative : {"libcolupdate.so", "../lib/libcolupdate.so"}) {
      std::string candidate = dir + relative;
      if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
  }
  return "libcolupdate.so";
}

}  // namespace

int main(int argc, char** argv) {
  // "--" ends the options, so that a list file whose name begins with "-" can still be given.
  const char* listPath = nullptr;
  bool optionsEnded = false;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      std::printf("usage: %s [--] [COLUMN_LIST_FILE]\n"
                  "Calls DBUpdate of libcolupdate.so with the column list file and prints its result.\n",
                  argv[0]);
      return 0;
    }
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "colupdate-run: unknown option %s\nusage: %s [--] [COLUMN_LIST_FILE]\n", argv[i], argv[0]);
      return 64;
    }
    listPath = argv[i];
    ++files;
  }
  if (files > 1) {
    std::fprintf(stderr, "usage: %s [--] [COLUMN_LIST_FILE]\n", argv[0]);
    return 64;
  }
  std::string library = LibraryPath();
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "colupdate-run: cannot load %s: %s\n", library.c_str(), dlerror());
    return 65;
  }
  using DBUpdateFn = int (*)(const char*);
  auto update = reinterpret_cast<DBUpdateFn>(dlsym(handle, "DBUpdate"));
  if (update == nullptr) {
    std::fprintf(stderr, "colupdate-run: %s has no DBUpdate\n", library.c_str());
    return 65;
  }
  int result = update(listPath);
  std::printf("DBUpdate returned %d\n", result);
  return result;
}
