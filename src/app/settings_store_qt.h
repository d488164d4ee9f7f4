// The settings stores of the program, kept by QSettings in INI files:
// - per user: ~/.config/Orvalent/<program>.ini, one group per section;
// - machine-wide, read only: /etc/xdg/Orvalent/Tralbex.ini, group "Settings" ("Applets", "RawSock").
#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "net/ini_settings.h"
#include "net/settings.h"

namespace tralbex {

class QtSettingsStore final : public SettingsStore {
 public:
  // The user's store of the named program (default "tralbex").
  explicit QtSettingsStore(const QString& program = QStringLiteral("tralbex"));
  // A store in an explicit INI file (tests).
  static std::unique_ptr<QtSettingsStore> FromFile(const QString& path);

  int ReadIntSetting(std::string_view section, std::string_view name, int def) const override;
  void WriteIntSetting(std::string_view section, std::string_view name, int value) override;
  std::string ReadTextSetting(std::string_view section, std::string_view name,
                              std::string_view def) const override;
  void WriteTextSetting(std::string_view section, std::string_view name, std::string_view text) override;
  void Sync();
  QString FileName() const;
  // Why the store's file was passed over (empty when it is used): a FIFO, device or folder where the
  // file should be would block or fail the start, so such a path is skipped with this warning and the
  // session's settings are kept in a file of its own that goes with the store.
  const QString& Problem() const { return problem_; }

 private:
  explicit QtSettingsStore(const QString& path, bool explicitPath, const QString& program);
  mutable std::mutex mutex_;
  std::unique_ptr<QTemporaryDir> scratch_;
  std::unique_ptr<QSettings> settings_;
  QString problem_;
};

// The machine-wide switches (MachineSettings, read without Qt in net/ini_settings.h).
MachineSettings ReadMachineSettings(const QString& path);  // explicit file (tests)

}  // namespace tralbex
