#include "icmp/checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "icmp/icmp_status.h"

namespace tralbex {
namespace {

TEST(Checksum, KnownValuesAndSelfCheck) {
  // RFC 1071's example: 00 01 f2 03 f4 f5 f6 f7 sums to 0xddf2 (big-endian words); complemented 0x220d.
  const uint8_t rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  uint16_t c = Checksum(rfc, sizeof rfc);
  uint8_t stored[2];
  std::memcpy(stored, &c, 2);
  EXPECT_EQ(stored[0], 0x22);
  EXPECT_EQ(stored[1], 0x0d);
  // A packet carrying its own checksum sums to zero.
  std::vector<uint8_t> echo = {8, 0, 0, 0, 0x34, 0x12, 1, 0, 'a', 'b', 'c'};
  uint16_t sum = Checksum(echo.data(), echo.size());
  std::memcpy(&echo[2], &sum, 2);
  EXPECT_EQ(Checksum(echo.data(), echo.size()), 0);
  EXPECT_EQ(Checksum(nullptr, 0), 0xFFFF);
}

TEST(IcmpStatus, Table) {
  struct Case {
    uint8_t type, code;
    int status;
  } cases[] = {{3, 0, 11002}, {3, 1, 11003}, {3, 2, 11004}, {3, 3, 11005}, {3, 4, 11009}, {3, 5, 11012},
               {3, 13, 11003}, {11, 0, 11013}, {11, 1, 11014}, {12, 0, 11015}, {4, 0, 11016}, {5, 1, 11050}};
  for (const auto& c : cases) EXPECT_EQ(IcmpStatusFromMessage(c.type, c.code), c.status) << int(c.type) << "/" << int(c.code);
}

}  // namespace
}  // namespace tralbex
