// The library's one export, DBUpdate, and the choice of user interface for it.
#include <cstdlib>
#include <iostream>

#include "colupdate/updater.h"
#ifdef COLUPDATE_WITH_QT
#include "colupdate/qt_ui.h"
#endif

namespace colupdate {

std::unique_ptr<UpdaterUi> MakeUpdaterUi() {
  const char* answers = std::getenv(kAnswersVariable);
  if (answers != nullptr) return std::make_unique<ScriptedUi>(answers, std::cerr);
#ifdef COLUPDATE_WITH_QT
  if (QtUi::Available()) return std::make_unique<QtUi>();
#endif
  std::cerr << "DBUpdate: no display to ask on; set " << kAnswersVariable
            << " to answer the questions (yes, no, cancel)\n";
  return std::make_unique<ScriptedUi>("", std::cerr);
}

}  // namespace colupdate

extern "C" __attribute__((visibility("default"))) int DBUpdate(const char* columnListPath) {
  // The driver manager stays bound from the first call on.
  static colupdate::ColumnUpdater updater;
  std::unique_ptr<colupdate::UpdaterUi> ui = colupdate::MakeUpdaterUi();
  colupdate::Trace trace = colupdate::Trace::FromEnvironment();
  return updater.Run(columnListPath, colupdate::DomainsIniPath(), colupdate::OdbcLibraryName(), *ui, trace);
}
