// What the program writes through QSettings, the command line reads back without Qt.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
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

namespace tralbex {
namespace {

// A FIFO, a folder or a device where the user's settings file should be must not block or break the
// start: the path is skipped with a warning and the session keeps its settings in a file of its own.
TEST(SettingsFiles, APathThatIsNoRegularFileIsSkipped) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString folder = dir.filePath(QStringLiteral("folder.ini"));
  ASSERT_TRUE(QDir().mkdir(folder));
  for (const QString& path : {fifo, folder, QStringLiteral("/dev/null")}) {
    auto store = QtSettingsStore::FromFile(path);  // blocked here before, on the FIFO
    EXPECT_EQ(store->Problem(), path + QStringLiteral(" is not a regular file; skipped"));
    EXPECT_EQ(store->ReadIntSetting("Ping", "Count", 4), 4);
    store->WriteIntSetting("Ping", "Count", 9);
    EXPECT_EQ(store->ReadIntSetting("Ping", "Count", 4), 9);
    store->Sync();
    EXPECT_NE(store->FileName(), path);
  }
  // A regular file is used as it is.
  const QString file = dir.filePath(QStringLiteral("user.ini"));
  auto store = QtSettingsStore::FromFile(file);
  EXPECT_TRUE(store->Problem().isEmpty());
  EXPECT_EQ(store->FileName(), file);
}

}  // namespace
}  // namespace tralbex
