// One ICMP datagram socket reused for a series of echoes over the four-hop namespace route.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "icmp/icmp_service.h"
#include "icmp/trace_route.h"
#include "netns.h"
#include "trace_topology.h"

namespace tralbex::testing {
namespace {

uint32_t Ip(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

std::string Dotted(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

class IcmpEchoSocketRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    std::string error;
    ASSERT_TRUE(topology_.Build(&error)) << error;
  }
  TraceTopology topology_;
  const std::vector<uint8_t> data_ = {'f', 'r', 'o', 'm', ' ', 't', 'e', 's', 't'};
};

TEST_F(IcmpEchoSocketRoute, SeveralTtlsOnOneSocket) {
  struct Case {
    int ttl;
    int status;
    const char* from;
  };
  // Rising TTLs as a trace sends them, then the default again and a small TTL once more: each echo
  // must carry its own TTL, not the one the socket kept from the echo before.
  const std::vector<Case> cases = {
      {1, kStatusTtlExpired, "10.9.0.1"}, {1, kStatusTtlExpired, "10.9.0.1"}, {2, kStatusTtlExpired, "10.9.1.2"},
      {3, kStatusTtlExpired, "10.9.2.2"}, {4, 0, "10.9.3.2"},                 {0, 0, "10.9.3.2"},
      {2, kStatusTtlExpired, "10.9.1.2"}, {0, 0, "10.9.3.2"},
  };
  topology_.Client().RunInside([&] {
    IcmpEchoSocket socket;
    ASSERT_TRUE(socket.Open());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EchoOptions options;
      options.ttl = cases[i].ttl;
      const EchoReply r = socket.Echo(Ip(TraceTopology::kDestination), data_, options, 1000);
      EXPECT_EQ(r.status, cases[i].status) << "echo " << i << " ttl " << cases[i].ttl;
      EXPECT_EQ(Dotted(r.from), cases[i].from) << "echo " << i;
    }
  });
}

TEST_F(IcmpEchoSocketRoute, OptionsAreClearedForTheNextEcho) {
  // A broken option list fails that echo only; the next one goes out without it. A TOS goes back to 0.
  topology_.Client().RunInside([&] {
    IcmpEchoSocket socket;
    EchoOptions broken;
    broken.ipOptions = {7, 200, 4, 0};  // claims more bytes than it has
    EXPECT_EQ(socket.Echo(Ip(TraceTopology::kDestination), data_, broken, 1000).status, 10022);
    EchoOptions tos;
    tos.tos = 0x10;
    EXPECT_EQ(socket.Echo(Ip(TraceTopology::kDestination), data_, tos, 1000).status, 0);
    EXPECT_EQ(socket.Echo(Ip(TraceTopology::kDestination), data_, EchoOptions{}, 1000).status, 0);
  });
}

TEST_F(IcmpEchoSocketRoute, LateErrorIsNotTakenForTheNextEcho) {
  // 10.9.0.77 is on the client's link but nobody has it: after one unanswered neighbour probe the
  // client's own stack reports host unreachable, well after the first echo has given up.
  ASSERT_EQ(topology_.Client()
                .Sh("sysctl -qw net.ipv4.neigh.c0.retrans_time_ms=100 net.ipv4.neigh.c0.mcast_solicit=1 "
                    "net.ipv4.neigh.c0.ucast_solicit=0 net.ipv4.neigh.c0.app_solicit=0")
                .status,
            0);
  topology_.Client().RunInside([&] {
    IcmpEchoSocket socket;
    EXPECT_EQ(socket.Echo(Ip("10.9.0.77"), data_, EchoOptions{}, 20).status, kIcmpTimedOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the error is queued by now
    EchoOptions one;
    one.ttl = 1;
    EchoReply r = socket.Echo(Ip(TraceTopology::kDestination), data_, one, 1000);
    EXPECT_EQ(r.status, kStatusTtlExpired);
    EXPECT_EQ(Dotted(r.from), "10.9.0.1");
    r = socket.Echo(Ip(TraceTopology::kDestination), data_, EchoOptions{}, 1000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Dotted(r.from), TraceTopology::kDestination);
    // The same unreachable host, waited for: the error is reported for the echo it concerns.
    r = socket.Echo(Ip("10.9.0.77"), data_, EchoOptions{}, 2000);
    EXPECT_EQ(r.status, 11003);
  });
}

TEST_F(IcmpEchoSocketRoute, TraceSessionOpensInTheCallingNamespace) {
  topology_.Client().RunInside([&] {
    auto session = OpenTraceEchoSession();
    ASSERT_TRUE(session->Available());
    TraceReply reply;
    TraceEchoOptions options;
    options.ttl = 3;
    EXPECT_TRUE(session->Echo(Ip(TraceTopology::kDestination), data_, options, 1000, reply));
    EXPECT_EQ(reply.status, kStatusTtlExpired);
    EXPECT_EQ(Dotted(reply.address), "10.9.2.2");
    options.ttl = 5;
    EXPECT_TRUE(session->Echo(Ip(TraceTopology::kDestination), data_, options, 1000, reply));
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.dataSize, data_.size());
  });
}

}  // namespace
}  // namespace tralbex::testing
