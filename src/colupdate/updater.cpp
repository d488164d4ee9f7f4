#include "colupdate/updater.h"

#include <algorithm>
#include <cctype>

#include "colupdate/database.h"
#include "colupdate/texts.h"

namespace colupdate {
namespace {

std::string ReplaceInsert(std::string text, std::string_view marker, std::string_view value) {
  std::size_t at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
  return text;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::vector<std::string> DialogLines(const std::vector<ExternalDatabase>& databases) {
  std::vector<std::string> lines;
  for (const ExternalDatabase& db : databases) {
    lines.push_back("Dom - " + db.domain + " DSN - " + db.dsn + " Table - " + db.table);
  }
  std::stable_sort(lines.begin(), lines.end(), LessNoCase);
  return lines;
}

int ColumnUpdater::Run(const char* columnListPath, const std::string& domainsPath, const std::string& odbcLibrary,
                       UpdaterUi& ui, const Trace& trace) {
  // Each call starts from its own file and configuration; nothing is carried over from an earlier one.
  columns_.clear();
  databases_.clear();

  int code = odbc_.Load(odbcLibrary);
  if (code != 0) return code;

  if (columnListPath == nullptr || *columnListPath == '\0') {
    ui.ShowWarning(texts::kParameterErrorCaption, texts::kParameterError);
    return kNoColumnListPath;
  }

  ColumnListResult list = ReadColumnListFile(columnListPath);
  if (list.status == ColumnListStatus::kRefused) {
    std::string text = ReplaceInsert(texts::kColumnListRefused, "%1", std::to_string(list.line));
    ui.ShowWarning(texts::kColumnListErrorCaption, ReplaceInsert(text, "%2", list.problem));
    return kColumnListInvalid;
  }
  if (list.status != ColumnListStatus::kOk) {
    ui.ShowWarning(texts::kColumnListErrorCaption, texts::kColumnListError);
    return kColumnListInvalid;
  }
  columns_ = std::move(list.entries);

  int result = kUpdateOk;
  for (ExternalDatabase& db : FindExternalDatabases(ReadDomainsIniFile(domainsPath))) {
    std::string problem = CheckExternalDatabase(db);
    if (!problem.empty()) {
      ui.ShowWarning(texts::kConfigurationErrorCaption, ReplaceInsert(texts::kConfigurationRefused, "%1", problem));
      result = kOpenFailed;
      continue;
    }
    databases_.push_back(std::move(db));
  }
  if (databases_.empty()) return result;

  DialogChoice choice = ui.AskExternalDatabases(DialogLines(databases_));
  if (choice == DialogChoice::kCancel) return kOperatorCancelled;
  if (choice == DialogChoice::kNo && ui.AskYesNo(texts::kDialogCaption, texts::kContinueQuestion)) {
    return kUpdateOk;
  }

  for (const ExternalDatabase& db : databases_) {
    DatabaseSession session(odbc_.Routines(), trace);
    if (!session.Open(db.dsn)) {
      result = kOpenFailed;
      ui.ShowWarning(texts::kOpenErrorCaption, texts::kOpenError);
      continue;
    }
    if (!session.QueryColumns(db.table, columns_)) {
      result = kQueryFailed;
      ui.ShowWarning(texts::kQueryErrorCaption, texts::kQueryError);
    } else if (!session.UpdateTable(db.table, columns_)) {
      result = kAlterFailed;
      ui.ShowWarning(texts::kAlterErrorCaption, texts::kAlterError);
    }
    session.Close();
  }
  return result;
}

}  // namespace colupdate
