// colupdate-run [COLUMN_LIST_FILE]: loads libcolupdate.so the way the mail server's installer does,
// calls DBUpdate once and prints and returns its result.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The library beside this program, or COLUPDATE_LIBRARY when set.
std::string LibraryPath() {
  const char* configured = std::getenv("COLUPDATE_LIBRARY");
  if (configured != nullptr && *configured != '\0') return configured;
  char self[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "libcolupdate.so";
  std::string path(self, static_cast<std::size_t>(length));
  std::size_t slash = path.rfind('/');
  return path.substr(0, slash + 1) + "libcolupdate.so";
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
