#include "icmp/icmp_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/errqueue.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace tralbex {
namespace {

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// An echo header (type, code, checksum, identifier, sequence) followed by data.
std::vector<uint8_t> Echo(uint8_t type, uint16_t sequence, std::string_view data) {
  std::vector<uint8_t> p(8 + data.size());
  const uint8_t header[8] = {type, 0, 0x12, 0x34, 0xAB, 0xCD, static_cast<uint8_t>(sequence >> 8),
                             static_cast<uint8_t>(sequence)};
  std::memcpy(p.data(), header, sizeof header);
  if (!data.empty()) std::memcpy(p.data() + 8, data.data(), data.size());
  return p;
}

TEST(IsOwnEchoReply, MatchesTypeSequenceAndData) {
  const auto data = Bytes("from 10.0.0.5 gate");
  struct Case {
    const char* what;
    std::vector<uint8_t> packet;
    bool own;
  };
  const Case cases[] = {
      {"our reply", Echo(0, 0x0102, "from 10.0.0.5 gate"), true},
      {"another sequence", Echo(0, 0x0103, "from 10.0.0.5 gate"), false},
      {"an echo request", Echo(8, 0x0102, "from 10.0.0.5 gate"), false},
      {"other data", Echo(0, 0x0102, "from 10.0.0.6 gate"), false},
      {"data cut short", Echo(0, 0x0102, "from 10.0.0.5 gat"), false},
      {"data with more behind", Echo(0, 0x0102, "from 10.0.0.5 gateX"), false},
      {"header only", Echo(0, 0x0102, ""), false},
      {"truncated header", {0, 0, 0, 0, 0, 1, 2}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsOwnEchoReply(c.packet, 0x0102, data), c.own) << c.what;
  }
  EXPECT_TRUE(IsOwnEchoReply(Echo(0, 7, ""), 7, {})) << "no data at all";
}

// The IP_RECVERR control message: sock_extended_err, then the offender's address.
std::vector<uint8_t> QueuedError(uint8_t origin, uint8_t type, uint8_t code, uint32_t errnoValue,
                                 const char* offender) {
  sock_extended_err ee{};
  ee.ee_errno = errnoValue;
  ee.ee_origin = origin;
  ee.ee_type = type;
  ee.ee_code = code;
  std::vector<uint8_t> out(sizeof ee);
  std::memcpy(out.data(), &ee, sizeof ee);
  if (offender != nullptr) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, offender, &a.sin_addr);
    out.resize(sizeof ee + sizeof a);
    std::memcpy(out.data() + sizeof ee, &a, sizeof a);
  }
  return out;
}

TEST(ParseQueuedError, MapsOriginTypeAndCode) {
  const auto quoted = Echo(8, 5, "abc");
  struct Case {
    const char* what;
    std::vector<uint8_t> cmsg;
    int status;
    const char* from;
  };
  const Case cases[] = {
      {"TTL exceeded in transit", QueuedError(SO_EE_ORIGIN_ICMP, 11, 0, EHOSTUNREACH, "10.9.0.1"), 11013, "10.9.0.1"},
      {"reassembly time exceeded", QueuedError(SO_EE_ORIGIN_ICMP, 11, 1, EHOSTUNREACH, "10.9.0.1"), 11014, "10.9.0.1"},
      {"network unreachable", QueuedError(SO_EE_ORIGIN_ICMP, 3, 0, ENETUNREACH, "10.9.0.254"), 11002, "10.9.0.254"},
      {"host unreachable", QueuedError(SO_EE_ORIGIN_ICMP, 3, 1, EHOSTUNREACH, "10.9.0.254"), 11003, "10.9.0.254"},
      {"administratively prohibited", QueuedError(SO_EE_ORIGIN_ICMP, 3, 13, EHOSTUNREACH, "10.9.0.2"), 11003,
       "10.9.0.2"},
      {"source route failed", QueuedError(SO_EE_ORIGIN_ICMP, 3, 5, EHOSTUNREACH, "10.9.0.2"), 11012, "10.9.0.2"},
      {"parameter problem", QueuedError(SO_EE_ORIGIN_ICMP, 12, 0, EPROTO, "10.9.0.2"), 11015, "10.9.0.2"},
      {"no offender given", QueuedError(SO_EE_ORIGIN_ICMP, 3, 3, ECONNREFUSED, nullptr), 11005, "0.0.0.0"},
      {"local: message too long", QueuedError(SO_EE_ORIGIN_LOCAL, 0, 0, EMSGSIZE, nullptr), 10040, "0.0.0.0"},
  };
  for (const auto& c : cases) {
    QueuedIcmpError e;
    ASSERT_TRUE(ParseQueuedError(c.cmsg, quoted, 5, e)) << c.what;
    EXPECT_EQ(e.status, c.status) << c.what;
    char text[INET_ADDRSTRLEN];
    in_addr a{e.from};
    EXPECT_STREQ(inet_ntop(AF_INET, &a, text, sizeof text), c.from) << c.what;
  }
}

TEST(ParseQueuedError, RejectsWhatIsNotAboutOurRequest) {
  const auto icmp = QueuedError(SO_EE_ORIGIN_ICMP, 11, 0, EHOSTUNREACH, "10.9.0.1");
  QueuedIcmpError e;
  EXPECT_FALSE(ParseQueuedError(icmp, Echo(8, 6, "abc"), 5, e)) << "quotes another sequence";
  EXPECT_FALSE(ParseQueuedError(icmp, Echo(0, 5, "abc"), 5, e)) << "quotes a reply, not a request";
  EXPECT_FALSE(ParseQueuedError(QueuedError(SO_EE_ORIGIN_NONE, 0, 0, 0, nullptr), Echo(8, 5, ""), 5, e))
      << "no origin";
  EXPECT_FALSE(ParseQueuedError(std::span<const uint8_t>(icmp.data(), sizeof(sock_extended_err) - 1),
                                Echo(8, 5, ""), 5, e))
      << "control data cut short";
  // A quote too short to carry the header cannot be told apart; the socket's one request is meant.
  EXPECT_TRUE(ParseQueuedError(icmp, {}, 5, e));
  EXPECT_EQ(e.status, 11013);
}

TEST(IcmpService, UnavailableServiceSaysHowToAllowIt) {
  if (IcmpServiceAvailable()) {
    EXPECT_EQ(IcmpServiceAdvice(), "");
    GTEST_SKIP() << "the ICMP datagram service is allowed here";
  }
  EXPECT_NE(IcmpServiceAdvice().find("ping_group_range"), std::string::npos);
  const uint8_t data[] = {1, 2, 3};
  EchoReply r = IcmpServiceEcho(htonl(INADDR_LOOPBACK), data, {}, 500);
  EXPECT_EQ(r.status, kIcmpServiceMissing);
  EXPECT_EQ(r.rtt, 0u);
}

}  // namespace
}  // namespace tralbex
