// The whole of one DBUpdate call: column list, external databases, operator's choice, updates.
#pragma once

#include <string>
#include <vector>

#include "colupdate/column_list.h"
#include "colupdate/domains.h"
#include "colupdate/odbc_library.h"
#include "colupdate/trace.h"
#include "colupdate/updater_ui.h"

namespace colupdate {

// Results of DBUpdate.
enum UpdateResult : int {
  kUpdateOk = 0,
  kNoColumnListPath = 1,
  kColumnListInvalid = 2,
  kAlterFailed = 3,
  kOpenFailed = 4,
  kQueryFailed = 5,
  kOperatorCancelled = 6,
  // 7, 8 and 10..21: the ODBC library or one of its routines is missing (odbc_library.h).
};

// Keeps the ODBC routines from the first call on; the column list and the database list are
// rebuilt on every call, so a second call in the same process does the same work as the first.
class ColumnUpdater {
 public:
  // Runs one call. `columnListPath` may be null. `domainsPath` is the domain keys' INI file and
  // `odbcLibrary` the driver manager's file name.
  int Run(const char* columnListPath, const std::string& domainsPath, const std::string& odbcLibrary,
          UpdaterUi& ui, const Trace& trace);

  const std::vector<ColumnEntry>& Columns() const { return columns_; }
  const std::vector<ExternalDatabase>& Databases() const { return databases_; }

 private:
  OdbcLibrary odbc_;
  std::vector<ColumnEntry> columns_;
  std::vector<ExternalDatabase> databases_;
};

// The dialog's lines "Dom - <domain> DSN - <dsn> Table - <table>", in alphabetical order
// (without regard to case).
std::vector<std::string> DialogLines(const std::vector<ExternalDatabase>& databases);

}  // namespace colupdate
