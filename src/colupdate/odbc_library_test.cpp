#include "colupdate/odbc_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace colupdate {
namespace {

int Dummy() { return 0; }

// A lookup that finds every routine except `missing`.
int LoadWithout(const char* missing) {
  OdbcRoutines routines;
  return LookUpOdbcRoutines(
      [missing](const char* name) -> void* {
        if (missing != nullptr && std::strcmp(name, missing) == 0) return nullptr;
        return reinterpret_cast<void*>(&Dummy);
      },
      routines);
}

TEST(LookUpOdbcRoutines, FirstMissingRoutineDecidesTheCode) {
  struct Case {
    const char* missing;
    int code;
  } cases[] = {
      {nullptr, 0},
      {"SQLDriverConnect", 8},
      {"SQLAllocConnect", 10},
      {"SQLAllocEnv", 11},
      {"SQLFreeEnv", 12},
      {"SQLFreeConnect", 13},
      {"SQLDisconnect", 8},
      {"SQLFreeStmt", 14},
      {"SQLCloseCursor", 15},
      {"SQLFetch", 16},
      {"SQLBindCol", 17},
      {"SQLColumns", 18},
      {"SQLAllocHandle", 19},
      {"SQLExecDirect", 20},
      {"SQLSetStmtAttr", 21},
      {"SQLGetDiagRec", 0},  // optional
  };
  for (const auto& c : cases) EXPECT_EQ(LoadWithout(c.missing), c.code) << (c.missing ? c.missing : "none");
}

TEST(LookUpOdbcRoutines, LooksUpInOrderAndStopsAtTheFirstGap) {
  std::vector<std::string> asked;
  OdbcRoutines routines;
  int code = LookUpOdbcRoutines(
      [&asked](const char* name) -> void* {
        asked.push_back(name);
        return asked.size() < 4 ? reinterpret_cast<void*>(&Dummy) : nullptr;
      },
      routines);
  EXPECT_EQ(code, 12);
  EXPECT_EQ(asked, (std::vector<std::string>{"SQLDriverConnect", "SQLAllocConnect", "SQLAllocEnv", "SQLFreeEnv"}));
}

TEST(OdbcLibrary, MissingLibraryAndLibraryWithoutTheRoutines) {
  OdbcLibrary missing;
  EXPECT_EQ(missing.Load("libcolupdate-no-such-odbc.so.9"), kOdbcLibraryMissing);
  OdbcLibrary notOdbc;
  EXPECT_EQ(notOdbc.Load("libm.so.6"), 8);
}

}  // namespace
}  // namespace colupdate
