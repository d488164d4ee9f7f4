// The ODBC driver manager, loaded at run time, and the routines the updater uses from it.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <string>

namespace colupdate {

inline constexpr const char* kDefaultOdbcLibrary = "libodbc.so.2";
inline constexpr const char* kOdbcLibraryVariable = "COLUPDATE_ODBC_LIBRARY";

// Results of loading: the library is missing, or the first missing routine's code.
inline constexpr int kOdbcLibraryMissing = 7;

struct OdbcRoutines {
  decltype(&::SQLDriverConnect) DriverConnect = nullptr;
  decltype(&::SQLAllocConnect) AllocConnect = nullptr;
  decltype(&::SQLAllocEnv) AllocEnv = nullptr;
  decltype(&::SQLFreeEnv) FreeEnv = nullptr;
  decltype(&::SQLFreeConnect) FreeConnect = nullptr;
  decltype(&::SQLDisconnect) Disconnect = nullptr;
  decltype(&::SQLFreeStmt) FreeStmt = nullptr;
  decltype(&::SQLCloseCursor) CloseCursor = nullptr;
  decltype(&::SQLFetch) Fetch = nullptr;
  decltype(&::SQLBindCol) BindCol = nullptr;
  decltype(&::SQLColumns) Columns = nullptr;
  decltype(&::SQLAllocHandle) AllocHandle = nullptr;
  decltype(&::SQLExecDirect) ExecDirect = nullptr;
  decltype(&::SQLSetStmtAttr) SetStmtAttr = nullptr;
  // Optional: only used to put the driver's diagnostics into the trace.
  decltype(&::SQLGetDiagRec) GetDiagRec = nullptr;
};

// Looks up a routine by name; null when it is missing.
using RoutineLookup = std::function<void*(const char* name)>;

// Looks the fourteen routines up in their fixed order and stops at the first missing one.
// Returns 0 when all are there, otherwise that routine's code: 8 for SQLDriverConnect and
// SQLDisconnect, 10 to 21 for the others in order (SQLAllocConnect 10 .. SQLSetStmtAttr 21).
int LookUpOdbcRoutines(const RoutineLookup& lookup, OdbcRoutines& routines);

// The driver manager's file name: COLUPDATE_ODBC_LIBRARY, or kDefaultOdbcLibrary.
std::string OdbcLibraryName();

// Loads the driver manager once and keeps it loaded for the life of the process.
class OdbcLibrary {
 public:
  // Returns 0 when the routines are ready (at once after the first success), kOdbcLibraryMissing
  // when the library cannot be loaded, or LookUpOdbcRoutines's code.
  int Load(const std::string& fileName);
  const OdbcRoutines& Routines() const { return routines_; }

 private:
  bool ready_ = false;
  OdbcRoutines routines_;
};

}  // namespace colupdate
