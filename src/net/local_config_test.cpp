#include "net/local_config.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "net/resolve.h"

namespace tralbex {
namespace {

std::string WriteTemp(const std::string& text) {
  char name[] = "/tmp/tralbex-cfg-XXXXXX";
  int fd = mkstemp(name);
  std::string path(name);
  close(fd);
  std::ofstream(path) << text;
  return path;
}

TEST(NameServers, SplitAndAddOnce) {
  auto path = WriteTemp("# comment\nnameserver 10.0.0.53\nnameserver 10.0.0.54 # two\ndomain lab.test\n");
  std::vector<std::string> list{"(stack)"};
  AddConfiguredNameServers(list, path);
  AddConfiguredNameServers(list, path);
  EXPECT_EQ(list, (std::vector<std::string>{"(stack)", "10.0.0.53", "10.0.0.54"}));
  EXPECT_EQ(ConfiguredDomain(path), "lab.test");
  std::remove(path.c_str());
}

TEST(NameServers, MissingFileAddsNothing) {
  std::vector<std::string> list;
  AddConfiguredNameServers(list, "/nonexistent/resolv.conf");
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(ConfiguredDomain("/nonexistent/resolv.conf"), "");
}

TEST(LocalConfiguration, GatewayFromDefaultRoute) {
  auto route = WriteTemp(
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth9\t0000000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth9\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
  uint32_t a = 0, g = 0, m = 0;
  int bits = LocalConfiguration(a, g, m, ConfigSources{route, "/nonexistent"});
  EXPECT_TRUE(bits & kConfigGateway);
  EXPECT_EQ(FormatAddress(g), "10.0.0.1");
  std::remove(route.c_str());
  // No default route: no gateway bit.
  auto none = WriteTemp("Iface\tDestination\tGateway\n");
  bits = LocalConfiguration(a, g, m, ConfigSources{none, "/nonexistent"});
  EXPECT_FALSE(bits & kConfigGateway);
  EXPECT_EQ(g, 0u);
  std::remove(none.c_str());
}

// The address is the one of the interface on the default route, never a loopback address (the host
// name of a stock install resolves to 127.0.1.1).
TEST(LocalConfiguration, AddressOfTheDefaultRouteInterface) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  std::string iface;
  uint32_t expected = 0;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const uint32_t a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    if ((ntohl(a) >> 24) == 127 || !iface.empty()) continue;
    iface = i->ifa_name;
    expected = a;
  }
  freeifaddrs(list);
  if (iface.empty()) GTEST_SKIP() << "no interface but loopback";
  auto route = WriteTemp("Iface\tDestination\tGateway \tFlags\n" + iface + "\t00000000\t0100000A\t0003\n");
  uint32_t a = 0, g = 0, m = 0;
  const int bits = LocalConfiguration(a, g, m, ConfigSources{route, "/nonexistent"});
  std::remove(route.c_str());
  EXPECT_TRUE(bits & kConfigAddress);
  EXPECT_EQ(FormatAddress(a), FormatAddress(expected));
  // Without a default route still no loopback address.
  auto none = WriteTemp("Iface\tDestination\tGateway\n");
  LocalConfiguration(a, g, m, ConfigSources{none, "/nonexistent"});
  std::remove(none.c_str());
  EXPECT_NE(ntohl(a) >> 24, 127u) << FormatAddress(a);
}

TEST(EchoPayload, ComposedFromConfiguration) {
  ComposeEchoPayload();
  auto p = EchoPayload();
  EXPECT_EQ(p.rfind("from ", 0), 0u) << p;
  EXPECT_NE(p.find(" gate "), std::string::npos);
  EXPECT_NE(p.find(" mask "), std::string::npos);
}

}  // namespace
}  // namespace tralbex
