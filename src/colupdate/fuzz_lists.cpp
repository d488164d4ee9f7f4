// Feeds arbitrary bytes to the column list and domain key readers and the statement builders.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "colupdate/column_list.h"
#include "colupdate/domains.h"
#include "colupdate/statements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream columnsIn(text);
  colupdate::ColumnListResult list = colupdate::ParseColumnList(columnsIn);
  (void)colupdate::BuildAddList(list.entries, false);
  (void)colupdate::BuildAddList(list.entries, true);
  (void)colupdate::BuildSetList(list.entries);
  std::istringstream domainsIn(text);
  for (const auto& db : colupdate::FindExternalDatabases(colupdate::ParseDomainsIni(domainsIn))) {
    (void)colupdate::CheckExternalDatabase(db);
  }
  return 0;
}
