#include "colupdate/odbc_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace colupdate {
namespace {

template <typename Fn>
bool Bind(const RoutineLookup& lookup, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(lookup(name));
  return slot != nullptr;
}

}  // namespace

int LookUpOdbcRoutines(const RoutineLookup& lookup, OdbcRoutines& r) {
  if (!Bind(lookup, "SQLDriverConnect", r.DriverConnect)) return 8;
  if (!Bind(lookup, "SQLAllocConnect", r.AllocConnect)) return 10;
  if (!Bind(lookup, "SQLAllocEnv", r.AllocEnv)) return 11;
  if (!Bind(lookup, "SQLFreeEnv", r.FreeEnv)) return 12;
  if (!Bind(lookup, "SQLFreeConnect", r.FreeConnect)) return 13;
  if (!Bind(lookup, "SQLDisconnect", r.Disconnect)) return 8;
  if (!Bind(lookup, "SQLFreeStmt", r.FreeStmt)) return 14;
  if (!Bind(lookup, "SQLCloseCursor", r.CloseCursor)) return 15;
  if (!Bind(lookup, "SQLFetch", r.Fetch)) return 16;
  if (!Bind(lookup, "SQLBindCol", r.BindCol)) return 17;
  if (!Bind(lookup, "SQLColumns", r.Columns)) return 18;
  if (!Bind(lookup, "SQLAllocHandle", r.AllocHandle)) return 19;
  if (!Bind(lookup, "SQLExecDirect", r.ExecDirect)) return 20;
  if (!Bind(lookup, "SQLSetStmtAttr", r.SetStmtAttr)) return 21;
  Bind(lookup, "SQLGetDiagRec", r.GetDiagRec);
  return 0;
}

std::string OdbcLibraryName() {
  const char* name = std::getenv(kOdbcLibraryVariable);
  if (name != nullptr && *name != '\0') return name;
  return kDefaultOdbcLibrary;
}

int OdbcLibrary::Load(const std::string& fileName) {
  if (ready_) return 0;
  // Never closed: the drivers it loads may keep threads and handlers until the process ends.
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return kOdbcLibraryMissing;
  OdbcRoutines routines;
  int code = LookUpOdbcRoutines([handle](const char* name) { return dlsym(handle, name); }, routines);
  if (code != 0) return code;
  routines_ = routines;
  ready_ = true;
  return 0;
}

}  // namespace colupdate
