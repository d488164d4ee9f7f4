// Renders the main window on every page into PNG files, for looking at the pages:
//   QT_QPA_PLATFORM=offscreen build/bin/tralbex-screenshots build/screenshots
// Settings live in memory, so the user's own are neither read nor changed.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QStyleFactory>

#include <cstdio>

#include "app/diag_app.h"
#include "app/main/registry.h"
#include "app/tool_dlg.h"

int main(int argc, char** argv) {
  using namespace tralbex;
  QApplication app(argc, argv);
  QStringList args = QApplication::arguments();
  QString out = args.size() > 1 ? args[1] : QStringLiteral("screenshots");
  QDir().mkpath(out);
  MemorySettingsStore settings;
  CDiagApp::Options options;
  options.pages = RegisteredPages();
  options.settings = &settings;
  options.machineSettingsPath = QDir(out).filePath(QStringLiteral("no-machine-settings.ini"));
  CDiagApp diag(std::move(options));
  if (!diag.StartUp({})) return 1;
  CToolDlg* window = diag.CreateMainWindow(true);
  int written = 0;
  for (CToolPage* page : window->Sheet()->Pages()) {
    window->Sheet()->setCurrentWidget(page);
    QApplication::processEvents();
    QString name = QDir(out).filePath(page->TabTitle().toLower() + QStringLiteral(".png"));
    if (window->grab().save(name)) ++written;
    std::printf("%s\n", qPrintable(name));
  }
  diag.ShutDown(0);
  return written > 0 ? 0 : 1;
}
