// colupdate-run [COLUMN_LIST_FILE]: loads libcolupdate.so the way the mail server's installer does,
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
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [COLUMN_LIST_FILE]\n", argv[0]);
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
  int result = update(argc == 2 ? argv[1] : nullptr);
  std::printf("DBUpdate returned %d\n", result);
  return result;
}
