#include "time/ui/settime_mode.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/settings_store_qt.h"
#include "net/output.h"
#include "time/settime.h"
#include "time/time_monitor.h"

namespace tralbex {

bool DisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform) {
    std::string_view p = platform;
    if (p.starts_with("offscreen") || p.starts_with("minimal")) return false;
  }
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

bool TimeSetMode(const std::vector<std::string>& args, ClockSetter& clock, const SetTimeMessageSink& show,
                 TimeProtocol settingsProtocol, int& exitCode, TimeRequest base) {
  SetTimeCommand command;
  SetTimeParse parse = ParseSetTimeCommandLine(JoinCommandLine(args), command);
  if (parse == SetTimeParse::kNotSelected) return false;
  if (parse != SetTimeParse::kRun) {
    show(SetTimeParseMessage(parse, command), true);
    exitCode = 1;
    return true;
  }
  if (!command.protocolGiven) command.protocol = settingsProtocol;
  SetTimeOutcome outcome = RunSetTime(command, &clock, base);
  show(outcome.message, outcome.exitCode != 0);
  exitCode = outcome.exitCode;
  return true;
}

}  // namespace tralbex

bool RunSetTimeMode(const std::vector<std::string>& args, int& exitCode) {
  using namespace tralbex;
  SetTimeCommand probe;
  if (ParseSetTimeCommandLine(JoinCommandLine(args), probe) == SetTimeParse::kNotSelected) return false;
  SystemClockSetter clock;
  QtSettingsStore settings;
  TimeProtocol protocol = LoadTimeSettings(settings).protocol;
  const bool display = DisplayAvailable();
  SetTimeMessageSink show = [display](const std::string& text, bool error) {
    if (!display) {
      std::string plain;
      for (char c : text)
        if (c != '\r') plain += c;
      std::fputs(MakePrintable(plain).c_str(), stderr);
      return;
    }
    int argc = 1;
    char name[] = "tralbex";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QString body = QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
    if (error)
      QMessageBox::warning(nullptr, QStringLiteral("Tralbex"), body);
    else
      QMessageBox::information(nullptr, QStringLiteral("Tralbex"), body);
  };
  return TimeSetMode(args, clock, show, protocol, exitCode);
}
