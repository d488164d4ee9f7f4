// CDiagApp: what lives as long as the process. StartUp reads the machine-wide switches, starts the
// sockets layer, offers the command line to the start-up modes and, when none took it, creates the main
// window; ShutDown undoes it.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "app/tool_sheet.h"
#include "net/raw_sock.h"
#include "net/settings.h"
#include "net/trace.h"
#include "net/sockets_startup.h"

namespace tralbex {

class CToolDlg;

// A start-up mode looks at the command line (the arguments after the program name). When it takes it,
// it runs, sets exitCode and returns true; the process then ends without a window. Modes need no GUI.
using StartupMode = bool (*)(const std::vector<std::string>& args, int& exitCode);

// StackForcesRawSockets and the RawSock reading are net/raw_sock.h's, shared with tralbex-cli.

class CDiagApp {
 public:
  struct Options {
    std::vector<PageEntry> pages;
    std::vector<StartupMode> modes;
    QString machineSettingsPath;       // empty: the system's machine-wide file
    SettingsStore* settings = nullptr; // null: the user's store of `programName`
    QString programName = QStringLiteral("tralbex");
  };

  explicit CDiagApp(Options options);
  ~CDiagApp();

  // Steps that need no window system. False when a start-up mode ran (its code: ModeExitCode()).
  bool StartUp(const std::vector<std::string>& args);
  // Creates and shows the main window (needs a QApplication).
  CToolDlg* CreateMainWindow(bool show = true);
  // Undoes StartUp and returns the exit code to use.
  int ShutDown(int frameworkExit);

  int ModeExitCode() const { return modeExit_; }
  int RawSock() const { return services_->rawSock; }
  uint32_t AppletsMask() const { return services_->appletsMask; }
  const SocketsStartupData& Sockets() const { return sockets_; }
  QIcon ProductLogo() const;
  CToolDlg* MainWindow() const { return mainWindow_.get(); }
  PageServices& Services() { return *services_; }
  SettingsStore& Settings() { return *settings_; }

 private:
  Options options_;
  std::unique_ptr<SettingsStore> ownedSettings_;
  SettingsStore* settings_ = nullptr;
  SocketsStartupData sockets_;
  NullTrace trace_;
  std::unique_ptr<PageServices> services_;
  std::unique_ptr<CToolDlg> mainWindow_;
  int modeExit_ = 0;
};

}  // namespace tralbex
