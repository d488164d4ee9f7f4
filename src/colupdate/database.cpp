#include "colupdate/database.h"

#include <cctype>
#include <cstdio>

#include "colupdate/statements.h"

namespace colupdate {
namespace {

bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The fetched name up to its first blank.
std::string_view NameOf(const SQLCHAR* buffer, SQLLEN indicator) {
  if (indicator == SQL_NULL_DATA) return {};
  std::string_view name(reinterpret_cast<const char*>(buffer));
  std::size_t blank = name.find(' ');
  return blank == std::string_view::npos ? name : name.substr(0, blank);
}

void InitializeFailed(const char* routine) {
  std::printf("Initialize:%s\n", routine);
  std::fflush(stdout);
}

}  // namespace

DatabaseSession::DatabaseSession(const OdbcRoutines& odbc, const Trace& trace) : odbc_(odbc), trace_(trace) {}

DatabaseSession::~DatabaseSession() { Close(); }

bool DatabaseSession::Open(const std::string& dsn) {
  if (!Succeeded(odbc_.AllocEnv(&env_))) {
    env_ = SQL_NULL_HENV;
    InitializeFailed("SQLAllocEnv");
    return false;
  }
  trace_.Write(" SQLAllocEnv\r\n");
  if (!Succeeded(odbc_.AllocConnect(env_, &dbc_))) {
    dbc_ = SQL_NULL_HDBC;
    TraceDiagnostics(SQL_HANDLE_ENV, env_);
    InitializeFailed("SQLAllocConnect");
    return false;
  }
  trace_.Write(" SQLAllocConnect\r\n");
  std::string connection = "DSN=" + dsn;
  SQLCHAR completed[1024];
  SQLSMALLINT completedLength = 0;
  SQLRETURN rc = odbc_.DriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
                                     static_cast<SQLSMALLINT>(connection.size()), completed,
                                     static_cast<SQLSMALLINT>(sizeof completed), &completedLength,
                                     SQL_DRIVER_COMPLETE);
  if (!Succeeded(rc)) {
    TraceDiagnostics(SQL_HANDLE_DBC, dbc_);
    InitializeFailed("SQLDriverConnect");
    return false;
  }
  // The completed connection string may hold the data source's password: it is never shown.
  connected_ = true;
  trace_.Write(" SQLDriverConnect\r\n");
  return true;
}

void DatabaseSession::Close() {
  if (connected_) {
    odbc_.Disconnect(dbc_);
    connected_ = false;
  }
  if (dbc_ != SQL_NULL_HDBC) {
    odbc_.FreeConnect(dbc_);
    dbc_ = SQL_NULL_HDBC;
  }
  if (env_ != SQL_NULL_HENV) {
    odbc_.FreeEnv(env_);
    env_ = SQL_NULL_HENV;
  }
}

SQLHSTMT DatabaseSession::NewStatement(bool withCursorAttributes) {
  SQLHANDLE statement = SQL_NULL_HSTMT;
  if (!Succeeded(odbc_.AllocHandle(SQL_HANDLE_STMT, dbc_, &statement))) {
    TraceDiagnostics(SQL_HANDLE_DBC, dbc_);
    return SQL_NULL_HSTMT;
  }
  if (withCursorAttributes) {
    // Drivers that cannot give these cursors substitute their own and say so; that is fine here.
    odbc_.SetStmtAttr(statement, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN),
                      SQL_IS_INTEGER);
    odbc_.SetStmtAttr(statement, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES),
                      SQL_IS_INTEGER);
  }
  return statement;
}

void DatabaseSession::DropStatement(SQLHSTMT statement) {
  if (statement == SQL_NULL_HSTMT) return;
  odbc_.CloseCursor(statement);
  odbc_.FreeStmt(statement, SQL_DROP);
}

bool DatabaseSession::Execute(SQLHSTMT statement, const std::string& text) {
  trace_.Write(" SQLExecDirect " + text + "\r\n");
  std::string copy = text;
  SQLRETURN rc = odbc_.ExecDirect(statement, reinterpret_cast<SQLCHAR*>(copy.data()),
                                  static_cast<SQLINTEGER>(copy.size()));
  if (!Succeeded(rc)) {
    TraceDiagnostics(SQL_HANDLE_STMT, statement);
    return false;
  }
  return true;
}

void DatabaseSession::TraceDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  if (odbc_.GetDiagRec == nullptr || handle == nullptr) return;
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[512] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = odbc_.GetDiagRec(handleType, handle, record, state, &native, message,
                                    static_cast<SQLSMALLINT>(sizeof message), &length);
    if (!Succeeded(rc)) break;
    trace_.Write(std::string(" [") + reinterpret_cast<const char*>(state) + "] " +
                 reinterpret_cast<const char*>(message) + "\r\n");
  }
}

bool DatabaseSession::QueryColumns(const std::string& table, std::vector<ColumnEntry>& columns) {
  for (ColumnEntry& column : columns) column.present = false;
  SQLHSTMT statement = NewStatement(false);
  if (statement == SQL_NULL_HSTMT) return false;

  std::string tableCopy = table;
  SQLRETURN rc = odbc_.Columns(statement, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(tableCopy.data()),
                               static_cast<SQLSMALLINT>(tableCopy.size()), nullptr, 0);
  if (!Succeeded(rc)) TraceDiagnostics(SQL_HANDLE_STMT, statement);

  SQLCHAR tableName[kColumnNameBufferSize] = {};
  SQLLEN tableIndicator = 0;
  SQLCHAR columnName[kColumnNameBufferSize] = {};
  SQLLEN columnIndicator = 0;
  odbc_.BindCol(statement, 3, SQL_C_CHAR, tableName, kColumnNameBufferSize, &tableIndicator);
  odbc_.BindCol(statement, 4, SQL_C_CHAR, columnName, kColumnNameBufferSize, &columnIndicator);
  int fetched = 0;
  for (;;) {
    tableName[0] = '\0';
    columnName[0] = '\0';
    rc = odbc_.Fetch(statement);
    if (rc == SQL_ERROR || rc == SQL_SUCCESS_WITH_INFO) trace_.Write("SQL Fetch Failed\n");
    if (!Succeeded(rc)) break;
    // The table argument is a search pattern in which "_" matches any character, so rows of a
    // similarly named table may come back too.
    if (tableIndicator != SQL_NULL_DATA && !EqualNoCase(reinterpret_cast<const char*>(tableName), table)) {
      continue;
    }
    ++fetched;
    std::string_view name = NameOf(columnName, columnIndicator);
    for (ColumnEntry& column : columns) {
      if (EqualNoCase(column.name, name)) column.present = true;
    }
  }
  DropStatement(statement);
  return fetched > 0;
}

bool DatabaseSession::UpdateTable(const std::string& table, const std::vector<ColumnEntry>& columns) {
  if (BuildAddList(columns, false).empty()) return true;
  SQLHSTMT statement = NewStatement(true);
  if (statement == SQL_NULL_HSTMT) return false;
  bool added = false;
  for (bool secondRound : {false, true}) {
    std::string list = BuildAddList(columns, secondRound);
    if (Execute(statement, AlterStatement(table, list, false)) || Execute(statement, AlterStatement(table, list, true))) {
      added = true;
      break;
    }
  }
  DropStatement(statement);
  // Without the new columns there is nothing to fill in, and the table has not been updated.
  if (!added) return false;

  std::string setList = BuildSetList(columns);
  if (setList.empty()) return true;
  statement = NewStatement(true);
  if (statement == SQL_NULL_HSTMT) return false;
  bool updated = Execute(statement, UpdateStatement(table, setList));
  DropStatement(statement);
  return updated;
}

}  // namespace colupdate
