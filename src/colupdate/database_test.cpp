#include "colupdate/database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace colupdate {
namespace {

// A driver manager stand-in: a catalog of (table, column) rows and a rule for which statements succeed.
struct FakeDriver {
  std::vector<std::pair<std::string, std::string>> catalog;
  std::function<bool(const std::string&)> accepts = [](const std::string&) { return true; };
  bool connectFails = false;
  bool fetchWithInfo = false;
  int statementsLeft = 1000;  // statement handles AllocHandle hands out before it fails

  std::vector<std::string> executed;
  std::string columnsTable;
  std::size_t nextRow = 0;
  SQLCHAR* tableBuffer = nullptr;
  SQLCHAR* nameBuffer = nullptr;
  SQLLEN* nameIndicator = nullptr;
};

FakeDriver* gFake = nullptr;
int gHandle = 0;

SQLRETURN AllocEnv(SQLHENV* env) {
  *env = &gHandle;
  return SQL_SUCCESS;
}
SQLRETURN AllocConnect(SQLHENV, SQLHDBC* dbc) {
  *dbc = &gHandle;
  return SQL_SUCCESS;
}
SQLRETURN DriverConnect(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT) {
  return gFake->connectFails ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
}
SQLRETURN FreeHandle(SQLHANDLE) { return SQL_SUCCESS; }
SQLRETURN FreeStmt(SQLHSTMT, SQLUSMALLINT) { return SQL_SUCCESS; }
SQLRETURN AllocHandle(SQLSMALLINT, SQLHANDLE, SQLHANDLE* out) {
  if (gFake->statementsLeft-- <= 0) return SQL_ERROR;
  *out = &gHandle;
  return SQL_SUCCESS;
}
SQLRETURN SetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN Columns(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR* table, SQLSMALLINT length, SQLCHAR*,
                  SQLSMALLINT) {
  gFake->columnsTable.assign(reinterpret_cast<char*>(table), static_cast<std::size_t>(length));
  gFake->nextRow = 0;
  return SQL_SUCCESS;
}
SQLRETURN BindCol(SQLHSTMT, SQLUSMALLINT column, SQLSMALLINT, SQLPOINTER buffer, SQLLEN, SQLLEN* indicator) {
  if (column == 3) gFake->tableBuffer = static_cast<SQLCHAR*>(buffer);
  if (column == 4) {
    gFake->nameBuffer = static_cast<SQLCHAR*>(buffer);
    gFake->nameIndicator = indicator;
  }
  return SQL_SUCCESS;
}
SQLRETURN Fetch(SQLHSTMT) {
  if (gFake->nextRow >= gFake->catalog.size()) return SQL_NO_DATA;
  const auto& [table, column] = gFake->catalog[gFake->nextRow++];
  std::strcpy(reinterpret_cast<char*>(gFake->tableBuffer), table.c_str());
  std::strcpy(reinterpret_cast<char*>(gFake->nameBuffer), column.c_str());
  *gFake->nameIndicator = static_cast<SQLLEN>(column.size());
  return gFake->fetchWithInfo ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}
SQLRETURN ExecDirect(SQLHSTMT, SQLCHAR* text, SQLINTEGER length) {
  std::string statement(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
  gFake->executed.push_back(statement);
  return gFake->accepts(statement) ? SQL_SUCCESS : SQL_ERROR;
}

OdbcRoutines FakeRoutines() {
  OdbcRoutines r;
  r.AllocEnv = AllocEnv;
  r.AllocConnect = AllocConnect;
  r.DriverConnect = DriverConnect;
  r.FreeEnv = FreeHandle;
  r.FreeConnect = FreeHandle;
  r.Disconnect = FreeHandle;
  r.FreeStmt = FreeStmt;
  r.CloseCursor = FreeHandle;
  r.Fetch = Fetch;
  r.BindCol = BindCol;
  r.Columns = Columns;
  r.AllocHandle = AllocHandle;
  r.ExecDirect = ExecDirect;
  r.SetStmtAttr = SetStmtAttr;
  return r;
}

ColumnEntry Column(const char* name, const char* type, const char* def = "") {
  ColumnEntry e;
  e.name = name;
  e.type = type;
  e.defaultValue = def;
  e.hasDefault = *def != '\0';
  return e;
}

class DatabaseSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { gFake = &fake_; }
  void TearDown() override { gFake = nullptr; }

  // Opens, queries and updates `users` the way DBUpdate does; returns whether the update succeeded.
  bool QueryAndUpdate(std::vector<ColumnEntry>& columns) {
    DatabaseSession session(routines_, trace_);
    EXPECT_TRUE(session.Open("Users"));
    EXPECT_TRUE(session.QueryColumns("users", columns));
    return session.UpdateTable("users", columns);
  }

  FakeDriver fake_;
  OdbcRoutines routines_ = FakeRoutines();
  std::string traced_;
  Trace trace_{[this](std::string_view text) { traced_.append(text); }};
};

TEST_F(DatabaseSessionTest, StatementSequences) {
  auto refuseAll = [](const std::string&) { return false; };
  auto onlyVarchar2 = [](const std::string& s) { return s.find("VARCHAR2") != std::string::npos; };
  auto onlyParenthesised = [](const std::string& s) {
    return s.rfind("ALTER", 0) != 0 || s.find("ADD (") != std::string::npos;
  };
  auto refuseUpdate = [](const std::string& s) { return s.rfind("UPDATE", 0) != 0; };
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> accepts;
    std::vector<ColumnEntry> columns;
    bool ok;
    std::vector<std::string> statements;
  } cases[] = {
      {"plain form accepted", nullptr, {Column("id", "int"), Column("Fwd", "varchar(30)", "x")}, true,
       {"ALTER TABLE users ADD Fwd varchar(30)", "UPDATE users SET Fwd='x'"}},
      {"parenthesised form accepted", onlyParenthesised,
       {Column("Fwd", "varchar(30)", "x"), Column("Q", "int", "5")}, true,
       {"ALTER TABLE users ADD Fwd varchar(30),Q int", "ALTER TABLE users ADD (Fwd varchar(30),Q int)",
        "UPDATE users SET Fwd='x',Q=5"}},
      {"second round with VARCHAR2", onlyVarchar2, {Column("Fwd", "varchar(30)"), Column("Z", "VARCHAR")}, true,
       {"ALTER TABLE users ADD Fwd varchar(30),Z VARCHAR", "ALTER TABLE users ADD (Fwd varchar(30),Z VARCHAR)",
        "ALTER TABLE users ADD Fwd VARCHAR2(30),Z VARCHAR2"}},
      {"every form refused: failure, and no UPDATE of columns that are not there", refuseAll,
       {Column("Fwd", "varchar(30)", "x")}, false,
       {"ALTER TABLE users ADD Fwd varchar(30)", "ALTER TABLE users ADD (Fwd varchar(30))",
        "ALTER TABLE users ADD Fwd VARCHAR2(30)", "ALTER TABLE users ADD (Fwd VARCHAR2(30))"}},
      {"every form refused without defaults is still a failure", refuseAll, {Column("Q", "int")}, false,
       {"ALTER TABLE users ADD Q int", "ALTER TABLE users ADD (Q int)", "ALTER TABLE users ADD Q int",
        "ALTER TABLE users ADD (Q int)"}},
      {"UPDATE refused", refuseUpdate, {Column("Q", "int", "5")}, false,
       {"ALTER TABLE users ADD Q int", "UPDATE users SET Q=5"}},
      {"nothing missing: no statement", nullptr, {Column("ID", "int", "1"), Column("name", "char(9)", "z")}, true,
       {}},
  };
  for (auto& c : cases) {
    fake_ = FakeDriver{};
    fake_.catalog = {{"users", "id"}, {"users", "name"}};
    if (c.accepts) fake_.accepts = c.accepts;
    EXPECT_EQ(QueryAndUpdate(c.columns), c.ok) << c.what;
    EXPECT_EQ(fake_.executed, c.statements) << c.what;
    EXPECT_EQ(fake_.columnsTable, "users") << c.what;
  }
}

TEST_F(DatabaseSessionTest, ExistingColumns) {
  fake_.catalog = {{"users", "ID"}, {"usersX", "Fwd"}, {"users", "Note extra"}, {"USERS", "quota"}};
  std::vector<ColumnEntry> columns = {Column("id", "int"), Column("Fwd", "int"), Column("Note", "int"),
                                      Column("Quota", "int")};
  columns[1].present = true;  // left over from another table
  DatabaseSession session(routines_, trace_);
  ASSERT_TRUE(session.Open("Users"));
  ASSERT_TRUE(session.QueryColumns("users", columns));
  EXPECT_TRUE(columns[0].present) << "names compare without regard to case";
  EXPECT_FALSE(columns[1].present) << "a row of a table the pattern also matched does not count";
  EXPECT_TRUE(columns[2].present) << "a fetched name counts up to its first blank";
  EXPECT_TRUE(columns[3].present);

  fake_.catalog = {{"other", "id"}};
  EXPECT_FALSE(session.QueryColumns("users", columns)) << "no column of this table";
  EXPECT_FALSE(columns[0].present);
}

TEST_F(DatabaseSessionTest, FetchWithInformationIsTracedAndStillCounts) {
  fake_.catalog = {{"users", "id"}};
  fake_.fetchWithInfo = true;
  std::vector<ColumnEntry> columns = {Column("id", "int")};
  DatabaseSession session(routines_, trace_);
  ASSERT_TRUE(session.Open("Users"));
  EXPECT_TRUE(session.QueryColumns("users", columns));
  EXPECT_NE(traced_.find("SQL Fetch Failed\n"), std::string::npos);
  EXPECT_EQ(traced_.find(" SQLAllocEnv\r\n SQLAllocConnect\r\n SQLDriverConnect\r\n"), 0u);
}

TEST_F(DatabaseSessionTest, FailedConnectAndMissingStatementHandles) {
  fake_.connectFails = true;
  {
    DatabaseSession session(routines_, trace_);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(session.Open("Users"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Initialize:SQLDriverConnect\n");
  }
  fake_.connectFails = false;
  fake_.catalog = {{"users", "id"}};
  std::vector<ColumnEntry> columns = {Column("Q", "int", "5")};
  DatabaseSession session(routines_, trace_);
  ASSERT_TRUE(session.Open("Users"));
  ASSERT_TRUE(session.QueryColumns("users", columns));
  fake_.statementsLeft = 1;  // enough for the ALTER, not for the UPDATE
  EXPECT_FALSE(session.UpdateTable("users", columns)) << "defaults that could not be set are a failure";
  EXPECT_EQ(fake_.executed, (std::vector<std::string>{"ALTER TABLE users ADD Q int"}));
}

}  // namespace
}  // namespace colupdate
