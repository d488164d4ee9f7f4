#include "net/ini_settings.h"

#include <gtest/gtest.h>
#include <chrono>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "net/text_file.h"

namespace tralbex {
namespace {

TEST(IniValues, AsTheSettingsFilesHoldThem) {
  struct Case {
    const char* what;
    const char* raw;
    const char* text;
  } cases[] = {
      {"plain", "ldap.example.com", "ldap.example.com"},
      {"number", " 56 ", "56"},
      {"quoted with comma", "\"a, b\"", "a, b"},
      {"escaped quote and backslash", "\"say \\\"hi\\\" \\\\ there\"", "say \"hi\" \\ there"},
      {"escaped tab and line end", "a\\tb\\n", "a\tb\n"},
      {"hex escape (UTF-8 out)", "caf\\xe9", "caf\xc3\xa9"},
      {"doubled at sign", "@@home", "@home"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapeIniValue(c.raw), c.text) << c.what;
}

TEST(IniKeys, EscapesResolved) {
  EXPECT_EQ(UnescapeIniKey("Name0"), "Name0");
  EXPECT_EQ(UnescapeIniKey("my%20server"), "my server");
  EXPECT_EQ(UnescapeIniKey("%U00e9t%U00e9"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(UnescapeIniKey("a\\b"), "a/b");
  EXPECT_EQ(UnescapeIniKey("100%"), "100%");  // a lone percent sign stays
}

TEST(IniSettingsStore, SectionsValuesAndDefaults) {
  auto store = IniSettingsStore::FromText(
      "[General]\nx=1\n\n[Ping]\nPktSize=56\nName0=host.test\nBad=12abc\n; comment\n[LDAP]\n"
      "Server0=ldap.test\nldap.test=\"o=Lab, c=US\"\r\n");
  EXPECT_EQ(store->ReadIntSetting("Ping", "PktSize", 50), 56);
  EXPECT_EQ(store->ReadIntSetting("Ping", "Bad", 9), 9);
  EXPECT_EQ(store->ReadIntSetting("Ping", "Missing", 7), 7);
  EXPECT_EQ(store->ReadTextSetting("Ping", "Name0", ""), "host.test");
  EXPECT_EQ(store->ReadTextSetting("LDAP", "ldap.test", ""), "o=Lab, c=US");
  // Writes stay in memory.
  store->WriteIntSetting("Ping", "PktSize", 64);
  EXPECT_EQ(store->ReadIntSetting("Ping", "PktSize", 50), 64);
  auto missing = IniSettingsStore::Load("/nonexistent/tralbex.ini");
  EXPECT_EQ(missing->ReadIntSetting("Ping", "PktSize", 50), 50);
}

TEST(IniSettingsStore, LoadReadsTheWholeFile) {
  // Longer than one read, the last line without a line end.
  char name[] = "/tmp/tralbex-user-XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  {
    std::ofstream out(name);
    out << "[Ping]\nPktSize=64\n";
    for (int i = 0; i < 2000; ++i) out << "Name" << i << "=host" << i << ".test\n";
    out << "[Trace]\r\nMaxHopCount=12";
  }
  auto store = IniSettingsStore::Load(name);
  std::remove(name);
  EXPECT_EQ(store->ReadIntSetting("Ping", "PktSize", 50), 64);
  EXPECT_EQ(store->ReadTextSetting("Ping", "Name1999", ""), "host1999.test");
  EXPECT_EQ(store->ReadIntSetting("Trace", "MaxHopCount", 30), 12);
}

TEST(MachineSettings, MissingValuesAndMissingFile) {
  char name[] = "/tmp/tralbex-machine-XXXXXX";
  int fd = mkstemp(name);
  close(fd);
  {
    std::ofstream(name) << "[Settings]\nApplets=0x003\n";
  }
  MachineSettings m = ReadMachineSettings(name);
  EXPECT_TRUE(m.present);
  ASSERT_TRUE(m.applets.has_value());
  EXPECT_EQ(*m.applets, 3u);
  EXPECT_FALSE(m.rawSock.has_value());  // the user's "RawSock" decides then
  std::remove(name);
  MachineSettings none = ReadMachineSettings(std::string("/nonexistent/Tralbex.ini"));
  EXPECT_FALSE(none.present);
  EXPECT_FALSE(none.applets || none.rawSock);
}

TEST(SettingsPaths, FollowTheEnvironment) {
  setenv("XDG_CONFIG_HOME", "/tmp/cfg-home", 1);
  EXPECT_EQ(UserSettingsPath(), "/tmp/cfg-home/Orvalent/tralbex.ini");
  unsetenv("XDG_CONFIG_HOME");
  setenv("TRALBEX_MACHINE_SETTINGS", "/tmp/m.ini", 1);
  EXPECT_EQ(MachineSettingsPath(), "/tmp/m.ini");
  unsetenv("TRALBEX_MACHINE_SETTINGS");
  setenv("XDG_CONFIG_DIRS", "/opt/a:/opt/b", 1);
  EXPECT_EQ(MachineSettingsPath(), "/opt/a/Orvalent/Tralbex.ini");
  unsetenv("XDG_CONFIG_DIRS");
}

// A FIFO, a device or a directory where a settings file should be is skipped at once: reading a FIFO
// would block the start until someone writes to it.
TEST(IniSettingsStore, NonRegularFilesAreSkippedWithoutBlocking) {
  char dir[] = "/tmp/tralbex-ini-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string(dir), std::string("/dev/zero")}) {
    const auto begin = std::chrono::steady_clock::now();
    auto store = IniSettingsStore::Load(path);
    EXPECT_EQ(store->ReadIntSetting("Settings", "RawSock", 7), 7) << path;
    EXPECT_FALSE(ReadMachineSettings(path).present) << path;
    std::string text, problem;
    EXPECT_FALSE(ReadTextFile(path, text, 1024, &problem)) << path;
    EXPECT_EQ(problem, path + " is not a regular file; skipped");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1)) << path;
  }
  std::remove(fifo.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace tralbex
