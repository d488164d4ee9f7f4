#include "net/resolve.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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

TEST(ResolveNameUnlessStopped, AStopEndsTheWaitButNotTheAnswer) {
  using namespace std::chrono;
  // A resolver held up as by a silent name server, until the test lets it go. The abandoned lookup goes
  // on after the wait has ended, so what it touches is shared with it rather than on this stack.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<int>>(0);
  auto slow = [release, finished](std::string_view, uint32_t& a, int& e) {
    while (!*release) std::this_thread::sleep_for(milliseconds(5));
    a = htonl(0x0a000001);
    e = 0;
    ++*finished;
    return true;
  };
  RunState state{Running};
  std::thread stopper([&state] {
    std::this_thread::sleep_for(milliseconds(100));
    state.store(StopRequested);
  });
  uint32_t a = 0;
  int error = 0;
  const auto t0 = steady_clock::now();
  EXPECT_FALSE(ResolveNameUnlessStopped("slow.test", a, error, &state, slow).has_value());
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - t0).count(), 2000);
  stopper.join();
  *release = true;  // the abandoned lookup finishes alone
  for (int i = 0; i < 400 && finished->load() == 0; ++i) std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(finished->load(), 1);

  // Without a stop the answer comes through, and a refusal stays a refusal with its error.
  state.store(Running);
  ASSERT_EQ(ResolveNameUnlessStopped("slow.test", a, error, &state, slow), std::optional<bool>(true));
  EXPECT_EQ(FormatAddress(a), "10.0.0.1");
  auto refuse = [](std::string_view, uint32_t&, int& e) {
    e = kErrHostNotFound;
    return false;
  };
  EXPECT_EQ(ResolveNameUnlessStopped("none.test", a, error, &state, refuse), std::optional<bool>(false));
  EXPECT_EQ(error, kErrHostNotFound);
  // Dotted text needs no lookup, so even a stopped run gets it.
  state.store(StopRequested);
  EXPECT_EQ(ResolveNameUnlessStopped("10.1.2.3", a, error, &state), std::optional<bool>(true));
  EXPECT_EQ(FormatAddress(a), "10.1.2.3");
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
