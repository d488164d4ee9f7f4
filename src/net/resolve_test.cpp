#include "net/resolve.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "net/errors.h"

namespace tralbex {
namespace {

TEST(ResolveHost, DottedTextNeedsNoLookup) {
  ProbeContext c;
  ASSERT_EQ(ResolveHost(c, "  10.1.2.3"), 1);
  EXPECT_EQ(c.target.sin_family, AF_INET);
  EXPECT_EQ(FormatAddress(c.target), "10.1.2.3");
}

TEST(ResolveHost, LocalhostAndFailures) {
  ProbeContext c;
  ASSERT_EQ(ResolveHost(c, "localhost"), 1);
  EXPECT_EQ(c.target.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  // Names under .invalid never resolve (RFC 6761), so no query leaves this machine for them.
  EXPECT_EQ(ResolveHost(c, "no-such-host.invalid"), 0);
  EXPECT_EQ(GetLastNetError(), kErrHostNotFound);
  EXPECT_EQ(ResolveHost(c, ""), 0);
}

TEST(ResolveName, RefusesTheBroadcastAddress) {
  uint32_t a = 0;
  int error = 0;
  EXPECT_FALSE(ResolveName("255.255.255.255", a, error));
  EXPECT_EQ(error, kIcmpInvalidAddress);
  EXPECT_FALSE(ResolveName(" 255.255.255.255", a, error));
  EXPECT_EQ(error, kIcmpInvalidAddress);
  EXPECT_TRUE(ResolveName("255.255.255.254", a, error));
}

TEST(ParseDottedAddress, StrictDottedQuad) {
  uint32_t a = 0;
  EXPECT_TRUE(ParseDottedAddress("127.0.0.1", a));
  EXPECT_FALSE(ParseDottedAddress("255.255.255.255", a));
  EXPECT_FALSE(ParseDottedAddress("1.2.3", a));
  EXPECT_FALSE(ParseDottedAddress("1.2.3.4.5", a));
  EXPECT_FALSE(ParseDottedAddress("host", a));
}

TEST(LocalAddresses, LoopbackFirstAndZeroEnded) {
  const auto& list = LocalAddresses();
  EXPECT_EQ(list[0], htonl(INADDR_LOOPBACK));
  EXPECT_EQ(list[kLocalAddressSlots - 1], 0u);
  EXPECT_TRUE(IsLocalAddress(htonl(INADDR_LOOPBACK)));
  EXPECT_FALSE(LocalHostName().empty());
}

}  // namespace
}  // namespace tralbex
