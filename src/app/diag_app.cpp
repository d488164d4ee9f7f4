#include "app/diag_app.h"

#include <sys/resource.h>
#include <sys/utsname.h>

#include "app/help_window.h"
#include "app/settings_store_qt.h"
#include "app/tool_dlg.h"
#include "net/local_config.h"
#include "net/shutdown.h"

namespace tralbex {

namespace {
constexpr std::size_t kDescriptionMax = 256;
constexpr std::size_t kStatusMax = 128;
constexpr unsigned kMaxUdpDatagram = 65507;  // 65535 - IP header 20 - UDP header 8
}  // namespace

bool StackForcesRawSockets(const std::string& description) {
  for (const char* name : {"_WinSock_1.1.", "FTP Software", "Trumpet"})
    if (description.find(name) != std::string::npos) return true;
  return false;
}

SocketsStartupData QuerySocketsStartup() {
  SocketsStartupData data;
  data.version = 0x0101;
  data.highVersion = 0x0101;
  std::string description = "Linux TCP/IP sockets";
  utsname name{};
  if (uname(&name) == 0) description = std::string(name.sysname) + " " + name.release + " TCP/IP sockets";
  data.description = description.substr(0, kDescriptionMax);
  data.systemStatus = std::string("Running").substr(0, kStatusMax);
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
    data.maxSockets = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 0xFFFFFFFFu
                          ? 0xFFFFFFFFu
                          : static_cast<unsigned>(limit.rlim_cur);
  data.maxUdpDatagram = kMaxUdpDatagram;
  return data;
}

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
  services_->rawSock = 0;
  if (machine.present) {
    services_->appletsMask = machine.applets.value_or(0);
    services_->rawSock = machine.rawSock ? *machine.rawSock : settings_->ReadIntSetting("Settings", "RawSock", 0);
  }
  sockets_ = QuerySocketsStartup();
  if (StackForcesRawSockets(sockets_.description)) services_->rawSock = 1;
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
