#include "dns/codec.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "dns/message_builder.h"
#include "net/errors.h"

namespace tralbex {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encoded(std::string_view text, std::size_t room = 300) {
  Bytes out(room, 0xEE);
  auto n = dns_encode_name(out, text);
  if (!n) return {};
  out.resize(*n);
  return out;
}

TEST(DnsEncodeName, LabelsAndTerminator) {
  struct Case {
    const char* what;
    std::string_view text;
    Bytes bytes;
  } cases[] = {
      {"three labels", "ab.cde.f", {2, 'a', 'b', 3, 'c', 'd', 'e', 1, 'f', 0}},
      {"final dot gives the same bytes", "ab.cde.f.", {2, 'a', 'b', 3, 'c', 'd', 'e', 1, 'f', 0}},
      {"empty text is the root", "", {0}},
      {"a lone dot is the root", ".", {0}},
      {"one label", "host", {4, 'h', 'o', 's', 't', 0}},
      {"empty label inside is kept", "a..b", {1, 'a', 0, 1, 'b', 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(c.text), c.bytes) << c.what;
}

TEST(DnsEncodeName, RefusesWhatDoesNotFit) {
  EXPECT_FALSE(dns_encode_name(std::span<uint8_t>(), "a"));
  Bytes four(4);
  EXPECT_FALSE(dns_encode_name(four, "abcd")) << "needs 6 bytes";
  Bytes six(6);
  EXPECT_EQ(dns_encode_name(six, "abcd"), 6u);
  EXPECT_TRUE(Encoded(std::string(256, 'a')).empty()) << "longer than a name text can be";
}

struct ExpandCase {
  const char* what;
  Bytes message;
  std::size_t position;
  std::optional<std::size_t> after;
  std::string text;
};

Bytes Header() { return Bytes(12, 0); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DnsExpandName, ValidNames) {
  const Bytes www = Concat(Header(), {3, 'w', 'w', 'w', 4, 't', 'e', 's', 't', 0});  // at 12, 10 bytes
  ExpandCase cases[] = {
      {"plain labels", www, 12, 22, "www.test."},
      {"root name", Concat(Header(), {0}), 12, 13, ""},
      {"pointer to offset 12", Concat(www, {0xC0, 12}), 22, 24, "www.test."},
      {"labels then a pointer", Concat(www, {4, 'm', 'a', 'i', 'l', 0xC0, 16}), 22, 29, "mail.test."},
      {"pointer to a pointer", Concat(Concat(www, {0xC0, 12}), {0xC0, 22}), 24, 26, "www.test."},
      {"any length byte of 64 or more is a pointer", Concat(www, {0x40, 12}), 22, 24, "www.test."},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(dns_expand_name(c.message, c.position, text), c.after) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
}

TEST(DnsExpandName, BrokenNamesFail) {
  Bytes longName = Header();
  for (int i = 0; i < 5; ++i) {  // 5 x 63 characters: past the 255-character cap
    longName.push_back(63);
    longName.insert(longName.end(), 63, 'x');
  }
  longName.push_back(0);
  ExpandCase cases[] = {
      {"pointer to itself", Concat(Header(), {0xC0, 12}), 12, std::nullopt, ""},
      {"two pointers in a loop", Concat(Header(), {0xC0, 14, 0xC0, 12}), 14, std::nullopt, ""},
      {"forward pointer", Concat(Header(), {0xC0, 14, 1, 'a', 0}), 12, std::nullopt, ""},
      {"label past the end", Concat(Header(), {5, 'a', 'b'}), 12, std::nullopt, ""},
      {"no terminating zero", Concat(Header(), {1, 'a'}), 12, std::nullopt, ""},
      {"pointer cut in half", Concat(Header(), {0xC0}), 12, std::nullopt, ""},
      {"pointer past the end", Concat(Header(), {0xC0, 200}), 12, std::nullopt, ""},
      {"position past the end", Header(), 12, std::nullopt, ""},
      {"name longer than 255 characters", longName, 12, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_EQ(dns_expand_name(c.message, c.position, text), std::nullopt) << c.what;
  }
}

TEST(DnsExpandName, PointerChainsAreBounded) {
  // Each pointer points at the one before; a chain longer than the bound is refused.
  Bytes m = Concat(Header(), {1, 'a', 0});
  std::vector<std::size_t> pointers;
  std::size_t previous = 12;
  for (int i = 0; i <= kDnsMaxPointerJumps; ++i) {
    pointers.push_back(m.size());
    m.push_back(0xC0);
    m.push_back(static_cast<uint8_t>(previous));
    previous = pointers.back();
  }
  std::string text;
  EXPECT_TRUE(dns_expand_name(m, pointers[kDnsMaxPointerJumps - 1], text)) << "as many jumps as allowed";
  EXPECT_EQ(text, "a.");
  EXPECT_FALSE(dns_expand_name(m, pointers[kDnsMaxPointerJumps], text)) << "one jump too many";
}

TEST(DnsSkipName, Cases) {
  struct Case {
    const char* what;
    Bytes message;
    std::optional<std::size_t> after;
  } cases[] = {
      {"labels", Concat(Header(), {1, 'a', 2, 'b', 'c', 0}), 18},
      {"root", Concat(Header(), {0}), 13},
      {"pointer ends the name", Concat(Header(), {1, 'a', 0xC0, 3}), 16},
      {"label runs past the end", Concat(Header(), {9, 'a'}), std::nullopt},
      {"pointer cut in half", Concat(Header(), {1, 'a', 0xC0}), std::nullopt},
      {"nothing at the position", Header(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dns_skip_name(c.message, 12), c.after) << c.what;
}

TEST(DnsFirstAnswer, Cases) {
  MessageBuilder one;
  one.Header(1, 0x8180, 1, 1).Question("a.test", 1).Pointer(12).Record(1).U32(0x01020304).End();
  MessageBuilder two;
  two.Header(1, 0x8180, 2, 1).Question("a.test", 1).Question("b", 1).Pointer(12).Record(1).U32(1).End();
  MessageBuilder onlyQuestion;
  onlyQuestion.Header(1, 0x8180, 1, 0).Question("a.test", 1);
  MessageBuilder counted;
  counted.Header(1, 0x8180, 3, 0).Question("a.test", 1).U8(0xC0);
  EXPECT_EQ(dns_first_answer(one.View()), 24u);
  EXPECT_EQ(dns_first_answer(two.View()), 31u);
  EXPECT_EQ(dns_first_answer(onlyQuestion.View()), std::nullopt) << "question ends at the message end";
  EXPECT_EQ(dns_first_answer(counted.View()), std::nullopt) << "more questions counted than present";
  EXPECT_EQ(dns_first_answer(DnsMessage(one.bytes.data(), 11)), std::nullopt) << "shorter than a header";
}

TEST(DnsBuildQuery, RecursiveQueryLayout) {
  Bytes buffer(kDnsUdpQuerySize, 0xEE);
  const std::size_t length = dns_build_query(buffer, "host1.test", 15);
  ASSERT_EQ(length, 12u + 12u + 4u);
  const Bytes expected = {0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 5, 'h', 'o', 's', 't', '1', 4, 't', 'e', 's', 't', 0,
                          0, 15, 0, 1};
  EXPECT_EQ(Bytes(buffer.begin() + 2, buffer.begin() + 28), expected);
  EXPECT_EQ(buffer[28], 0) << "the rest of the buffer is cleared";
}

TEST(DnsBuildQuery, AllRecordsGoOutAsAny) {
  Bytes buffer(kDnsUdpQuerySize);
  const std::size_t length = dns_build_query(buffer, "x", kDnsRequestAll);
  ASSERT_GT(length, 4u);
  EXPECT_EQ(DnsGet16(buffer, length - 4), kDnsTypeAny);
  EXPECT_EQ(DnsGet16(buffer, length - 2), kDnsClassIn);
  Bytes small(100);
  EXPECT_EQ(dns_build_query(small, "x", 1), 0u);
}

// The ID must not be guessable from the clock: over many queries it takes many values, and values a
// clock in seconds or a 10-bit tick count cannot give.
TEST(DnsRandomId, QueryIdsAreSpreadOverSixteenBits) {
  std::set<uint16_t> ids;
  bool high = false;
  for (int i = 0; i < 64; ++i) {
    Bytes buffer(kDnsUdpQuerySize);
    ASSERT_GT(dns_build_query(buffer, "x.test", 1), 0u);
    Bytes tcp(kDnsTcpQuerySize);
    ASSERT_GT(res_mkquery(0, "x.test", kDnsClassIn, kDnsTypeAxfr, tcp), 0);
    ids.insert(DnsGet16(buffer, 0));
    ids.insert(DnsGet16(tcp, 0));
    high = high || DnsGet16(tcp, 0) >= 1024;
  }
  EXPECT_GT(ids.size(), 100u);
  EXPECT_TRUE(high);
}

TEST(ResMkquery, FlagsClassTypeAndLimits) {
  Bytes buffer(kDnsTcpQuerySize, 0xEE);
  int length = res_mkquery(0, "zone.test", kDnsClassIn, kDnsTypeAxfr, buffer);
  ASSERT_EQ(length, 12 + 11 + 4);
  EXPECT_EQ(DnsGet16(buffer, 2), 0) << "no RD bit in a zone listing's queries";
  EXPECT_EQ(DnsGet16(buffer, 4), 1);
  EXPECT_EQ(DnsGet16(buffer, 23), kDnsTypeAxfr);
  EXPECT_EQ(DnsGet16(buffer, 25), kDnsClassIn);
  EXPECT_EQ(buffer[27], 0);

  Bytes tiny(kDnsMinQueryCapacity - 1);
  EXPECT_EQ(res_mkquery(0, "a", 1, 6, tiny), -1);
  EXPECT_EQ(res_mkquery(0, "a", 1, 6, std::span<uint8_t>()), -1);
  Bytes exact(kDnsMinQueryCapacity);
  EXPECT_EQ(res_mkquery(0x0100, "abcdef", 1, 6, exact), 24);
  EXPECT_EQ(res_mkquery(0x0100, "abcdefg", 1, 6, exact), -1) << "name does not fit";
}

// A connected stream pair: what one end writes, the other reads.
struct StreamPair {
  StreamPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~StreamPair() {
    CloseWriter();
    ::close(fds[0]);
  }
  void Write(const Bytes& b) { ASSERT_EQ(::write(fds[1], b.data(), b.size()), static_cast<ssize_t>(b.size())); }
  void CloseWriter() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(DnsTcp, SendAndReceiveBackToBackMessages) {
  StreamPair pair;
  Bytes first(5000, 0xAB);  // longer than any fixed staging buffer of a query
  Bytes second = {1, 2, 3};
  std::thread writer([&] {
    EXPECT_TRUE(dns_send_tcp(pair.fds[1], first));
    EXPECT_TRUE(dns_send_tcp(pair.fds[1], second));
  });
  Bytes buffer(kDnsMaxTcpMessage + 1);
  EXPECT_EQ(dns_recv_tcp(pair.fds[0], buffer, 2000), 5000);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5000), first);
  EXPECT_EQ(dns_recv_tcp(pair.fds[0], buffer, 2000), 3) << "the second message stayed in the stream";
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), second);
  writer.join();
}

TEST(DnsTcp, LargestMessageIsReadWhole) {
  StreamPair pair;
  Bytes big(kDnsMaxTcpMessage);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  std::thread writer([&] { EXPECT_TRUE(dns_send_tcp(pair.fds[1], big)); });
  Bytes buffer(kDnsMaxTcpMessage + 1);
  EXPECT_EQ(dns_recv_tcp(pair.fds[0], buffer, 2000), static_cast<int>(kDnsMaxTcpMessage));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(big.size())), big);
  writer.join();
  Bytes tooBig(kDnsMaxTcpMessage + 1);
  EXPECT_FALSE(dns_send_tcp(pair.fds[1], tooBig));
}

TEST(DnsTcp, BrokenStreams) {
  struct Case {
    const char* what;
    Bytes sent;
    bool close;
    std::size_t capacity;
    int result;
    int error;  // checked when result is -1
  } cases[] = {
      {"announced length reaches the capacity", {0x04, 0x00, 1, 2}, true, 1024, -1, 10040},
      {"closed in the middle of a message", {0, 10, 1, 2, 3}, true, 1024, 3, 0},
      {"closed before any length", {}, true, 1024, 0, 0},
      {"closed inside the length", {0}, true, 1024, 0, 0},
      {"stalls in the middle of a message", {0, 10, 1, 2, 3}, false, 1024, -1, kErrTimedOut},
      {"stalls before any length", {}, false, 1024, -1, kErrTimedOut},
  };
  for (const auto& c : cases) {
    StreamPair pair;
    if (!c.sent.empty()) pair.Write(c.sent);
    if (c.close) pair.CloseWriter();
    Bytes buffer(c.capacity);
    SetLastNetError(0);
    EXPECT_EQ(dns_recv_tcp(pair.fds[0], buffer, 100), c.result) << c.what;
    if (c.result == -1) {
      EXPECT_EQ(GetLastNetError(), c.error) << c.what;
    }
  }
}

TEST(DnsQuestionTypeName, Names) {
  EXPECT_EQ(DnsQuestionTypeName(255), "all");
  EXPECT_EQ(DnsQuestionTypeName(15), "MX");
  EXPECT_EQ(DnsQuestionTypeName(10), "ALL");
  EXPECT_EQ(DnsQuestionTypeName(33), "SRV");
  EXPECT_EQ(DnsQuestionTypeName(30), "30");
  EXPECT_EQ(DnsQuestionTypeName(65280), "TYPE65280");
}

}  // namespace
}  // namespace tralbex
