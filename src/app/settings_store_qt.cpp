#include "app/settings_store_qt.h"

#include <sys/stat.h>

#include <cstdio>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tralbex {

namespace {

QString Key(std::string_view section, std::string_view name) {
  return QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())) + QLatin1Char('/') +
         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

// Where QSettings keeps a user's INI file of `program`: it reads that file as soon as it is made.
QString UserSettingsPath(const QString& program) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Orvalent/") +
         program + QStringLiteral(".ini");
}

QtSettingsStore::QtSettingsStore(const QString& program) : QtSettingsStore(UserSettingsPath(program), false, program) {}

QtSettingsStore::QtSettingsStore(const QString& path, bool explicitPath, const QString& program) {
  struct stat info {};
  const QByteArray local = QFile::encodeName(path);
  if (::stat(local.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
    problem_ = path + QStringLiteral(" is not a regular file; skipped");
    std::fprintf(stderr, "tralbex: %s\n", problem_.toLocal8Bit().constData());
    scratch_ = std::make_unique<QTemporaryDir>();
    settings_ = std::make_unique<QSettings>(scratch_->filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
  } else if (explicitPath) {
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
  } else {
    settings_ = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvalent"),
                                            program);
  }
}

std::unique_ptr<QtSettingsStore> QtSettingsStore::FromFile(const QString& path) {
  return std::unique_ptr<QtSettingsStore>(new QtSettingsStore(path, true, QString()));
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
