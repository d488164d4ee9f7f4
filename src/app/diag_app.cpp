#include "app/appearance.h"
#include "app/diag_app.h"

#include "app/help_window.h"
#include "app/settings_store_qt.h"
#include "app/tool_dlg.h"
#include "net/local_config.h"
#include "net/shutdown.h"

namespace tralbex {

CDiagApp::CDiagApp(Options options) : options_(std::move(options)) {
  if (options_.settings) {
    settings_ = options_.settings;
  } else {
    ownedSettings_ = std::make_unique<QtSettingsStore>(options_.programName);
    settings_ = ownedSettings_.get();
  }
  services_ = std::make_unique<PageServices>(*settings_);
  services_->trace = &trace_;
  services_->sockets = &sockets_;
}

CDiagApp::~CDiagApp() { mainWindow_.reset(); }

bool CDiagApp::StartUp(const std::vector<std::string>& args) {
  // Machine-wide switches. Without the machine-wide file both stay 0 and the user's "RawSock" is not read.
  MachineSettings machine = options_.machineSettingsPath.isEmpty() ? ReadMachineSettings()
                                                                    : ReadMachineSettings(options_.machineSettingsPath);
  services_->appletsMask = 0;
  if (machine.present) services_->appletsMask = machine.applets.value_or(0);
  sockets_ = ReadSocketsStartupData();
  services_->rawSock = ConfiguredRawSock(machine, *settings_, sockets_.description);
  gShutdownEvent.Reset();
  ComposeEchoPayload();
  for (StartupMode mode : options_.modes) {
    int code = 0;
    if (mode && mode(args, code)) {
      modeExit_ = code;
      return false;
    }
  }
  return true;
}

CToolDlg* CDiagApp::CreateMainWindow(bool show) {
  // The look chosen in Preferences; System leaves the desktop's own in place.
  if (const Appearance look = ReadAppearance(*settings_); look != Appearance::System) ApplyAppearance(look);
  mainWindow_ = std::make_unique<CToolDlg>(*services_, options_.pages);
  if (show) mainWindow_->show();
  return mainWindow_.get();
}

int CDiagApp::ShutDown(int frameworkExit) {
  // Ends every one-second wait of the workers at once.
  gShutdownEvent.Signal();
  mainWindow_.reset();
  DestroyProgramHelp();
  return frameworkExit;
}

QIcon CDiagApp::ProductLogo() const {
  EnsureAppResources(); return QIcon(QStringLiteral(":/tralbex/logo.svg")); }

}  // namespace tralbex
