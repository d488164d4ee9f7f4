#include "dns/zone_listing.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "dns/message_builder.h"
#include "dns/test_servers.h"
#include "net/errors.h"

namespace tralbex {
namespace {

constexpr uint16_t kAxfrFlags = 0x8400;  // reply, authoritative

MessageBuilder& Soa(MessageBuilder& m, std::string_view owner, uint32_t serial) {
  return m.Name(owner).Record(6).Name("ns1.zone.test").Name("admin.zone.test").U32(serial).U32(2).U32(3).U32(4).U32(5).End();
}

// A transfer message of `count` answers written by `records`.
MessageBuilder Transfer(uint16_t count, const std::function<void(MessageBuilder&)>& records, uint16_t flags = kAxfrFlags) {
  MessageBuilder m;
  m.Header(7, flags, 1, count).Question("zone.test", kDnsTypeAxfr);
  records(m);
  return m;
}

std::string List(const std::vector<MessageBuilder>& messages, unsigned* count = nullptr) {
  StringOutput out;
  ZoneListing listing("zone.test", "10.0.0.53", &out);
  listing.timeOfDay = [] { return std::string("12:00:00"); };
  for (const auto& m : messages)
    if (!listing.HandleMessage(m.View())) break;
  listing.PrintCount();
  if (count) *count = listing.Count();
  return out.Text();
}

const std::string kPad15(15, ' ');

TEST(ZoneListing, ZoneFileLines) {
  auto first = Transfer(13, [](MessageBuilder& m) {
    Soa(m, "zone.test", 2024);
    m.Name("zone.test").Record(2).Name("ns1.zone.test").End();
    m.Name("zone.test").Record(15).U16(10).Name("mail.zone.test").End();
    m.Name("ns1.zone.test").Record(1).U32(0x0A000001).End();
    m.Name("ns1.zone.test").Record(16).String("hello").String("more").End();
    m.Name("zone.test").Record(1).U32(0x0A000009).End();
    m.Name("WWW.Zone.Test").Record(5).Name("ns1.zone.test").End();
    m.Name("h.zone.test").Record(13).String("PDP-11").String("UNIX").End();
    m.Name("other.test").Record(1).U32(0x0A000002).End();
    m.Name("v6.zone.test").Record(28).U32(0).U32(0).U32(0).U32(1).End();
    m.Name("k.zone.test").Record(25).U16(0).End();
    m.Name("w.zone.test").Record(11).U32(0x0A000003).U8(6).U8(0).U8(0).U8(0x04).U8(0x40).End();
    m.Name("r.zone.test").Record(17).Name("joe.people.zone.test").Name("info.zone.test").End();
  });
  auto last = Transfer(1, [](MessageBuilder& m) { Soa(m, "zone.test", 2024); });
  unsigned count = 0;
  EXPECT_EQ(List({first, last}, &count),
            "; zone \"zone.test\" last serial 2024\r\n"
            "; from 10.0.0.53 at 12:00:00\r\n"
            "$ORIGIN test.\r\n"
            "zone            IN SOA   ns1.zone.test. admin.zone.test. (\r\n"
            "                2024 2 3 4 5)\r\n" +
                kPad15 + " IN NS    ns1.zone.test.\r\n" +
                kPad15 + " IN MX    10 mail.zone.test.\r\n"
                "$ORIGIN zone.test\r\n"
                "ns1             IN A     10.0.0.1\r\n" +
                kPad15 + " IN TXT   \"hello\" \"more\"\r\n"
                "@               IN A     10.0.0.9\r\n"
                "WWW             IN CNAME ns1.zone.test.\r\n"
                "h               IN HINFO \"PDP-11\" \"UNIX\"\r\n"
                "other.test.     IN A     10.0.0.2\r\n"
                "v6              IN AAAA  ::1\r\n"
                "k               IN KEY   \\# 2 0000\r\n"
                "w               IN WKS   10.0.0.3 TCP ftp,smtp\r\n"
                "r               IN RP    joe.people.zone.test. info.zone.test.\r\n"
                ";** Received 13 records for zone.test from 10.0.0.53\r\n");
  EXPECT_EQ(count, 13u);
}

TEST(ZoneListing, SubZoneSoaAndRecordsSpreadOverMessages) {
  std::vector<MessageBuilder> messages;
  messages.push_back(Transfer(1, [](MessageBuilder& m) { Soa(m, "zone.test", 9); }));
  messages.push_back(Transfer(2, [](MessageBuilder& m) {
    m.Name("a.zone.test").Record(1).U32(0x0A000001).End();
    Soa(m, "sub.zone.test", 3);
  }));
  messages.push_back(Transfer(1, [](MessageBuilder& m) { Soa(m, "zone.test", 9); }));
  messages.push_back(Transfer(1, [](MessageBuilder& m) { m.Name("after.zone.test").Record(1).U32(1).End(); }));
  unsigned count = 0;
  const std::string text = List(messages, &count);
  EXPECT_NE(text.find("$ORIGIN zone.test.\r\nsub             IN SOA   ns1.zone.test. admin.zone.test. (\r\n"
                      "                3 2 3 4 5)\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("after"), std::string::npos) << "nothing after the closing SOA";
  EXPECT_EQ(count, 3u);
}

TEST(ZoneListing, EndsWithItsCountLineOnBadInput) {
  struct Case {
    const char* what;
    std::vector<MessageBuilder> messages;
    unsigned count;
  };
  auto soa = Transfer(1, [](MessageBuilder& m) { Soa(m, "zone.test", 1); });
  auto a = [](std::string_view owner) {
    return [owner](MessageBuilder& m) { m.Name(owner).Record(1).U32(0x0A000001).End(); };
  };
  Case cases[] = {
      {"no closing SOA", {soa, Transfer(1, a("x.zone.test"))}, 2},
      {"error reply ends the listing", {soa, Transfer(1, a("x.zone.test"), 0x8405), Transfer(1, a("y.zone.test"))}, 1},
      {"more answers counted than present", {soa, Transfer(40, a("x.zone.test")), Transfer(1, a("y.zone.test"))}, 3},
      {"RDLENGTH past the message",
       {soa, Transfer(2, [](MessageBuilder& m) {
          m.Name("x.zone.test").Record(1).U32(1).End();
          m.Name("y.zone.test").U16(1).U16(1).U32(0).U16(900).U32(1);
        })},
       2},
      {"owner is a pointer loop",
       {soa, Transfer(1, [](MessageBuilder& m) { m.Pointer(static_cast<uint16_t>(m.Size())).Record(1).U32(1).End(); })},
       1},
      {"TXT string overruns its data",
       {soa, Transfer(1, [](MessageBuilder& m) { m.Name("t.zone.test").Record(16).U8(200).Raw("ab").End(); })},
       1},
      {"question cannot be skipped: message skipped",
       {soa,
        [] {
          MessageBuilder m;
          m.Header(7, kAxfrFlags, 1, 1).U8(60);
          return m;
        }(),
        Transfer(1, a("y.zone.test"))},
       2},
      {"message shorter than a header", {soa, [] { MessageBuilder m; m.U16(1); return m; }(), Transfer(1, a("y.zone.test"))}, 1},
  };
  for (const auto& c : cases) {
    unsigned count = 0;
    const std::string text = List(c.messages, &count);
    EXPECT_EQ(count, c.count) << c.what;
    const std::string last = ";** Received " + std::to_string(c.count) + " records for zone.test from 10.0.0.53\r\n";
    EXPECT_TRUE(text.size() >= last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0)
        << c.what << "\n" << text;
  }
}

TEST(ZoneListing, FirstRecordNotSoa) {
  auto m = Transfer(2, [](MessageBuilder& b) {
    b.Name("zone.test").Record(2).Name("ns1.zone.test").End();
    b.Name("a.zone.test").Record(1).U32(0x0A000001).End();
  });
  EXPECT_EQ(List({m}), kPad15 + " IN NS    ns1.zone.test.\r\n$ORIGIN zone.test\r\n"
                                "a               IN A     10.0.0.1\r\n"
                                ";** Received 2 records for zone.test from 10.0.0.53\r\n");
}

TEST(ReverseZoneName, ClassicNotation) {
  struct Case {
    const char* text;
    std::optional<std::string> zone;
  } cases[] = {
      {"10", "10.in-addr.arpa"},
      {"10.1", "1.10.in-addr.arpa"},
      {"10.1.2", "2.1.10.in-addr.arpa"},
      {"10.1.2.3", "2.1.10.in-addr.arpa"},
      {"192.168.0.1", "1.168.192.in-addr.arpa"},
      {"zone.test", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReverseZoneName(c.text), c.zone) << c.text;
}

void Frame(std::vector<uint8_t>& stream, const MessageBuilder& m) {
  stream.push_back(static_cast<uint8_t>(m.Size() >> 8));
  stream.push_back(static_cast<uint8_t>(m.Size()));
  stream.insert(stream.end(), m.bytes.begin(), m.bytes.end());
}

MessageBuilder SoaReply(uint16_t flags) {
  MessageBuilder m;
  m.Header(1, flags, 1, flags & 0xF ? 0 : 1).Question("zone.test", 6);
  if ((flags & 0xF) == 0) Soa(m, "zone.test", 1);
  return m;
}

// A message of many records, far beyond 1,024 bytes, as real servers send them.
MessageBuilder BigMessage(int records, int base) {
  return Transfer(static_cast<uint16_t>(records), [records, base](MessageBuilder& m) {
    for (int i = 0; i < records; ++i)
      m.Name("host" + std::to_string(base + i) + ".zone.test").Record(1).U32(0x0A000000u + static_cast<uint32_t>(i)).End();
  });
}

TEST(ListZone, LargeMessagesOverTcp) {
  std::vector<uint8_t> stream;
  Frame(stream, Transfer(1, [](MessageBuilder& m) { Soa(m, "zone.test", 1); }));
  Frame(stream, BigMessage(1500, 0));  // about 50 KB
  Frame(stream, BigMessage(500, 1500));
  Frame(stream, Transfer(1, [](MessageBuilder& m) { Soa(m, "zone.test", 1); }));
  ScriptedServer server(SoaReply(kAxfrFlags).bytes, stream, false);
  KeepAllOutput out;
  EXPECT_EQ(ListZone(htonl(INADDR_LOOPBACK), "zone.test", &out, true, 5000, server.port), 2001u);
  const std::string text = out.Text();
  EXPECT_TRUE(text.starts_with("Connected to 127.0.0.1\r\n; zone \"zone.test\" last serial 1\r\n")) << text.substr(0, 200);
  EXPECT_NE(text.find("host1999        IN A     10.0.1.243\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with(";** Received 2001 records for zone.test from 127.0.0.1\r\n"));
  EXPECT_EQ(server.soaQueryType, kDnsTypeSoa);
  EXPECT_EQ(server.axfrQueryType, kDnsTypeAxfr);
}

TEST(ListZone, BrokenTransfers) {
  std::vector<uint8_t> closedMidMessage;
  Frame(closedMidMessage, Transfer(1, [](MessageBuilder& m) { Soa(m, "zone.test", 1); }));
  std::vector<uint8_t> partial;
  Frame(partial, BigMessage(3, 0));
  closedMidMessage.insert(closedMidMessage.end(), partial.begin(), partial.end() - 20);

  std::vector<uint8_t> announcesMore = closedMidMessage;
  announcesMore.resize(closedMidMessage.size() - partial.size() + 20);
  announcesMore[closedMidMessage.size() - partial.size() + 20 - 20] = 0xFF;

  struct Case {
    const char* what;
    std::vector<uint8_t> soa;
    std::vector<uint8_t> stream;
    const char* ending;
    unsigned count;
  } cases[] = {
      {"closed in the middle of a message: complete records of it are listed", SoaReply(kAxfrFlags).bytes,
       closedMidMessage, ";** Received 3 records for zone.test from 127.0.0.1\r\n", 3},
      {"no closing SOA, then closed", SoaReply(kAxfrFlags).bytes,
       [] {
         std::vector<uint8_t> s;
         Frame(s, Transfer(1, [](MessageBuilder& m) { Soa(m, "zone.test", 1); }));
         Frame(s, BigMessage(5, 0));
         return s;
       }(),
       ";** Received 6 records for zone.test from 127.0.0.1\r\n", 6},
      {"announces more than it sends", SoaReply(kAxfrFlags).bytes, announcesMore,
       ";** Received 1 records for zone.test from 127.0.0.1\r\n", 1},
      {"authoritative error to the SOA query", SoaReply(0x8403).bytes, {},
       "ERROR: Got an authoritative NAME_ERR response from 127.0.0.1 for zone.test\r\n", 0},
      {"error to the SOA query", SoaReply(0x8005).bytes, {},
       "ERROR: Got a REFUSED response from 127.0.0.1 for zone.test\r\n", 0},
      {"no SOA reply", {}, {}, "ERROR: no return on 1st SOA packet\r\n", 0},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.soa, c.stream);
    StringOutput out;
    EXPECT_EQ(ListZone(htonl(INADDR_LOOPBACK), "zone.test", &out, false, 3000, server.port), c.count) << c.what;
    EXPECT_TRUE(out.Text().ends_with(c.ending)) << c.what << "\n" << out.Text();
  }
}

TEST(ListZone, NothingListening) {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(probe);  // the port is now free and nothing listens on it
  StringOutput out;
  EXPECT_EQ(ListZone(htonl(INADDR_LOOPBACK), "zone.test", &out, false, 2000, ntohs(a.sin_port)), 0u);
  EXPECT_EQ(out.Text(), "ERROR: Failed to connect to 127.0.0.1\r\n");
}

// A server that never sends the closing SOA must not keep the listing going: the record bound, the
// time bound and Stop each end it with a line that says so and the count so far.
TEST(ListZone, EndlessTransfersAreBounded) {
  std::vector<uint8_t> stream;
  Frame(stream, Transfer(1, [](MessageBuilder& m) { Soa(m, "zone.test", 1); }));
  for (int i = 0; i < 20; ++i) Frame(stream, BigMessage(10, i * 10));
  {
    ScriptedServer server(SoaReply(kAxfrFlags).bytes, stream, false);
    StringOutput out;
    ZoneLimits limits;
    limits.maxRecords = 25;
    EXPECT_EQ(ListZone(htonl(INADDR_LOOPBACK), "zone.test", &out, false, 5000, server.port, nullptr, limits), 31u);
    EXPECT_TRUE(out.Text().ends_with("ERROR: listing stopped: more than 25 records without the closing SOA\r\n"
                                     ";** Received 31 records for zone.test from 127.0.0.1\r\n"))
        << out.Text();
  }
  {
    ScriptedServer server(SoaReply(kAxfrFlags).bytes, stream, false);  // then silent, connection open
    StringOutput out;
    ZoneLimits limits;
    limits.maxTime = std::chrono::milliseconds(1500);
    const auto start = std::chrono::steady_clock::now();
    const unsigned count =
        ListZone(htonl(INADDR_LOOPBACK), "zone.test", &out, false, 60000, server.port, nullptr, limits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(out.Text().ends_with("ERROR: listing stopped: no closing SOA within 1 s\r\n;** Received " +
                                     std::to_string(count) + " records for zone.test from 127.0.0.1\r\n"))
        << out.Text();
  }
  {
    ScriptedServer server(SoaReply(kAxfrFlags).bytes, stream, false);
    StringOutput out;
    RunState state{Running};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      state.store(StopRequested);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ListZone(htonl(INADDR_LOOPBACK), "zone.test", &out, false, 60000, server.port, &state), 201u);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1800));
    EXPECT_TRUE(out.Text().ends_with(";** Received 201 records for zone.test from 127.0.0.1\r\n")) << out.Text();
  }
}

}  // namespace
}  // namespace tralbex
