#include "app/settings_store_qt.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace tralbex {

namespace {

QString Key(std::string_view section, std::string_view name) {
  return QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())) + QLatin1Char('/') +
         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

QtSettingsStore::QtSettingsStore(const QString& program)
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvalent"),
                                            program)) {}

QtSettingsStore::QtSettingsStore(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

std::unique_ptr<QtSettingsStore> QtSettingsStore::FromFile(const QString& path) {
  return std::unique_ptr<QtSettingsStore>(
      new QtSettingsStore(std::make_unique<QSettings>(path, QSettings::IniFormat)));
}

int QtSettingsStore::ReadIntSetting(std::string_view section, std::string_view name, int def) const {
  std::lock_guard lock(mutex_);
  QVariant v = settings_->value(Key(section, name));
  if (!v.isValid()) return def;
  int out = def;
  // A corrupt value reads as the default rather than as 0.
  if (!ParseStoredInt(v.toString().toStdString(), out)) return def;
  return out;
}

void QtSettingsStore::WriteIntSetting(std::string_view section, std::string_view name, int value) {
  std::lock_guard lock(mutex_);
  settings_->setValue(Key(section, name), value);
}

std::string QtSettingsStore::ReadTextSetting(std::string_view section, std::string_view name,
                                             std::string_view def) const {
  std::lock_guard lock(mutex_);
  QVariant v = settings_->value(Key(section, name));
  if (!v.isValid()) return std::string(def);
  return v.toString().toStdString();
}

void QtSettingsStore::WriteTextSetting(std::string_view section, std::string_view name, std::string_view text) {
  std::lock_guard lock(mutex_);
  settings_->setValue(Key(section, name), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QtSettingsStore::Sync() {
  std::lock_guard lock(mutex_);
  settings_->sync();
}

QString QtSettingsStore::FileName() const { return settings_->fileName(); }

MachineSettings ReadMachineSettings(const QString& path) { return ReadMachineSettings(path.toStdString()); }

}  // namespace tralbex
