// tralbex: the desktop suite. Start-up modes may take the command line and end without a window;
// otherwise the main window runs until it is closed.
#include <QApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/diag_app.h"
#include "app/termination.h"
#include "app/tool_dlg.h"
#include "app/main/registry.h"

#ifndef TRALBEX_VERSION
#define TRALBEX_VERSION "0"
#endif

int main(int argc, char** argv) {
  using namespace tralbex;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("tralbex %s\n", TRALBEX_VERSION);
    return 0;
  }
  CDiagApp::Options options;
  options.pages = RegisteredPages();
  options.modes = RegisteredStartupModes();
  // The machine-wide switches normally come from the system's configuration directory.
  if (const char* path = std::getenv("TRALBEX_MACHINE_SETTINGS")) options.machineSettingsPath = QString::fromLocal8Bit(path);
  QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName();
  if (!program.isEmpty()) options.programName = program;

  CDiagApp diag(std::move(options));
  if (!diag.StartUp(args)) return diag.ShutDown(diag.ModeExitCode());

  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Orvalent"));
  QApplication::setApplicationName(QStringLiteral("tralbex"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tralbex"));
  QApplication::setDesktopFileName(QStringLiteral("tralbex"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/tralbex/tralbex.svg")));
  diag.CreateMainWindow();
  // When the session ends the program, it gets what closing the window gives: state saved, tools stopped.
  TerminationRequests termination([&diag] {
    if (CToolDlg* window = diag.MainWindow()) window->close();
    QCoreApplication::quit();
  });
  int code = app.exec();
  return diag.ShutDown(code);
}
