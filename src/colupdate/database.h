// One external database reached through the ODBC driver manager: open, list a table's columns,
// add the missing ones and fill in their defaults.
#pragma once

#include <string>
#include <vector>

#include "colupdate/column_list.h"
#include "colupdate/odbc_library.h"
#include "colupdate/trace.h"

namespace colupdate {

// Longest column name taken from the driver, terminator included.
inline constexpr SQLLEN kColumnNameBufferSize = 129;

class DatabaseSession {
 public:
  DatabaseSession(const OdbcRoutines& odbc, const Trace& trace);
  ~DatabaseSession();
  DatabaseSession(const DatabaseSession&) = delete;
  DatabaseSession& operator=(const DatabaseSession&) = delete;

  // Allocates the environment and the connection and connects with "DSN=<dsn>". A failing step
  // writes "Initialize:<routine>" to standard output. True when connected.
  bool Open(const std::string& dsn);

  // Clears every present flag, then marks the entries whose names the table has (without regard to
  // case). True when the table has at least one column.
  bool QueryColumns(const std::string& table, std::vector<ColumnEntry>& columns);

  // Adds the columns not present (one statement for all, plain then parenthesised, then again with
  // VARCHAR2 for varchar) and sets the defaults of the added columns in every row. True when
  // nothing failed, including when nothing was needed.
  bool UpdateTable(const std::string& table, const std::vector<ColumnEntry>& columns);

  // Disconnects and frees the connection and the environment; also done by the destructor.
  void Close();

 private:
  SQLHSTMT NewStatement(bool withCursorAttributes);
  void DropStatement(SQLHSTMT statement);
  bool Execute(SQLHSTMT statement, const std::string& text);
  void TraceDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

  const OdbcRoutines& odbc_;
  const Trace& trace_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

}  // namespace colupdate
