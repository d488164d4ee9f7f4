// Settings files read without Qt, for tralbex-cli, which must start as fast as the one-purpose tools it
// stands beside. The files are the ones the program keeps through QSettings in INI format:
// one [Section] per settings section, `Name=value` lines, texts quoted and escaped where needed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/settings.h"

namespace tralbex {

// A settings store loaded from an INI file. Writes change only the copy in memory: the command line
// never rewrites the user's file behind the program's back.
class IniSettingsStore final : public SettingsStore {
 public:
  // A missing or unreadable file gives an empty store (every read yields its default).
  static std::unique_ptr<IniSettingsStore> Load(const std::string& path);
  static std::unique_ptr<IniSettingsStore> FromText(std::string_view text);

  int ReadIntSetting(std::string_view section, std::string_view name, int def) const override;
  void WriteIntSetting(std::string_view section, std::string_view name, int value) override;
  std::string ReadTextSetting(std::string_view section, std::string_view name,
                              std::string_view def) const override;
  void WriteTextSetting(std::string_view section, std::string_view name, std::string_view text) override;

 private:
  MemorySettingsStore values_;
};

// The user's settings file of a program: $XDG_CONFIG_HOME (else ~/.config)/Orvalent/<program>.ini.
std::string UserSettingsPath(std::string_view program = "tralbex");

// The machine-wide file: $TRALBEX_MACHINE_SETTINGS when set, else the first folder of
// $XDG_CONFIG_DIRS (else /etc/xdg) + /Orvalent/Tralbex.ini.
std::string MachineSettingsPath();

// The machine-wide switches. A value that is missing (or the whole file) reads as nullopt.
struct MachineSettings {
  std::optional<uint32_t> applets;
  std::optional<int> rawSock;
  bool present = false;  // the file exists and has a "Settings" section
};
MachineSettings ReadMachineSettings(const std::string& path);
MachineSettings ReadMachineSettings();

// The text of one INI value as QSettings wrote it: quotes removed, escapes resolved. Exposed for tests.
std::string UnescapeIniValue(std::string_view raw);
// A key or section name as QSettings wrote it (%XX and %UXXXX escapes resolved).
std::string UnescapeIniKey(std::string_view raw);

}  // namespace tralbex
