#include "directory/servers.h"

#include <gtest/gtest.h>

namespace tralbex {
namespace {

TEST(WhoisServers, DefaultsUnlessTheUserConfiguredOthers) {
  EXPECT_EQ(BuiltInWhoisServers(nullptr).size(), kBuiltInWhoisCount);
  MemorySettingsStore settings;
  settings.WriteTextSetting("Whois", "BuiltIn2", "whois.registry.test");
  settings.WriteTextSetting("Whois", "BuiltIn3", "");  // empty keeps the default
  settings.WriteTextSetting("Info", "DomainWhoisServer", "names.registry.test");
  std::vector<std::string> servers = BuiltInWhoisServers(&settings);
  ASSERT_EQ(servers.size(), kBuiltInWhoisCount);
  EXPECT_EQ(servers[0], kBuiltInWhoisDefaults[0]);
  EXPECT_EQ(servers[2], "whois.registry.test");
  EXPECT_EQ(servers[3], kBuiltInWhoisDefaults[3]);
  EXPECT_EQ(InfoWhoisServer(&settings), kInfoWhoisDefault);
  EXPECT_EQ(InfoDomainWhoisServer(&settings), "names.registry.test");
}

}  // namespace
}  // namespace tralbex
