// What the program writes through QSettings, the command line reads back without Qt.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/settings_store_qt.h"
#include "net/ini_settings.h"

namespace tralbex {
namespace {

TEST(SettingsFiles, WrittenByTheProgramReadByTheCommandLine) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("tralbex.ini"));
  {
    auto qt = QtSettingsStore::FromFile(path);
    qt->WriteIntSetting("Ping", "PktSize", 56);
    qt->WriteIntSetting("Ping", "Timeout", -1);
    qt->WriteTextSetting("Ping", "Name0", "host.test");
    qt->WriteTextSetting("LDAP", "ldap.test", "o=Lab, c=US");
    qt->WriteTextSetting("LDAP", "with blank", "say \"hi\"\tthere\\");
    qt->WriteTextSetting("Info", "At", "@home");
    qt->WriteTextSetting("Info", "Accent", "caf\xc3\xa9");
    qt->Sync();
  }
  auto ini = IniSettingsStore::Load(path.toStdString());
  EXPECT_EQ(ini->ReadIntSetting("Ping", "PktSize", 0), 56);
  EXPECT_EQ(ini->ReadIntSetting("Ping", "Timeout", 0), -1);
  EXPECT_EQ(ini->ReadTextSetting("Ping", "Name0", ""), "host.test");
  EXPECT_EQ(ini->ReadTextSetting("LDAP", "ldap.test", ""), "o=Lab, c=US");
  EXPECT_EQ(ini->ReadTextSetting("LDAP", "with blank", ""), "say \"hi\"\tthere\\");
  EXPECT_EQ(ini->ReadTextSetting("Info", "At", ""), "@home");
  EXPECT_EQ(ini->ReadTextSetting("Info", "Accent", ""), "caf\xc3\xa9");
}

TEST(SettingsFiles, CorruptFileReadsAsDefaults) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("broken.ini"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("\x00\xff[Ping\nPktSize=\x01\x02\n=\n[[[\n", 22);
  f.close();
  auto qt = QtSettingsStore::FromFile(path);
  EXPECT_EQ(qt->ReadIntSetting("Ping", "PktSize", 50), 50);
  auto ini = IniSettingsStore::Load(path.toStdString());
  EXPECT_EQ(ini->ReadIntSetting("Ping", "PktSize", 50), 50);
}

}  // namespace
}  // namespace tralbex
