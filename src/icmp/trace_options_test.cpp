#include "icmp/trace_options.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

namespace tralbex {
namespace {

uint32_t Ip(const char* text) { return inet_addr(text); }

std::vector<uint8_t> Padded(std::vector<uint8_t> bytes) {
  bytes.resize(kTraceOptionBytes, 0);
  return bytes;
}

TEST(SourceRouteOption, BuildsTheLooseRouteFromTheHostText) {
  const uint32_t target = Ip("10.9.4.2");
  struct Case {
    const char* description;
    const char* host;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"no comma: no option", "target.test", {}},
      {"items that are not addresses are skipped", "target,10.0.0.1,bogus,10.0.0.2",
       Padded({0x83, 15, 4, 10, 0, 0, 1, 10, 0, 0, 2, 10, 9, 4, 2})},
      {"a lone comma still routes to the destination", "target,", Padded({0x83, 7, 4, 10, 9, 4, 2})},
      {"blanks around items are ignored", "target, 10.0.0.1 ,\t10.0.0.2",
       Padded({0x83, 15, 4, 10, 0, 0, 1, 10, 0, 0, 2, 10, 9, 4, 2})},
      {"names and partial addresses are not addresses", "t,gw.test,10.1,10.0.0.256,1.2.3.4.5",
       Padded({0x83, 7, 4, 10, 9, 4, 2})},
      {"at most eight gateways, the destination fills the last slot",
       "t,1.0.0.1,1.0.0.2,1.0.0.3,1.0.0.4,1.0.0.5,1.0.0.6,1.0.0.7,1.0.0.8,1.0.0.9",
       {0x83, 39, 4, 1, 0, 0, 1, 1, 0, 0, 2, 1, 0, 0, 3, 1, 0, 0, 4, 1, 0, 0, 5,
        1, 0, 0, 6, 1, 0, 0, 7, 1, 0, 0, 8, 10, 9, 4, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildSourceRouteOption(c.host, target), c.expected) << c.description;
  }
}

TEST(SourceRouteOption, HostPartIsTheTextBeforeTheFirstComma) {
  EXPECT_EQ(TraceHostPart("target,10.0.0.1,bogus"), "target");
  EXPECT_EQ(TraceHostPart("10.9.4.2"), "10.9.4.2");
  EXPECT_EQ(TraceHostPart(",10.0.0.1"), "");
}

}  // namespace
}  // namespace tralbex
