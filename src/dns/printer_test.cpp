#include "dns/printer.h"

#include <gtest/gtest.h>

#include <string>

#include "dns/message_builder.h"

namespace tralbex {
namespace {

std::string Print(const MessageBuilder& m, bool verbose) {
  StringOutput out;
  dns_print_message(m.View(), verbose, &out);
  return out.Text();
}

// A reply for `name` with the given flags and counts, its question of `qtype`.
MessageBuilder Reply(std::string_view name, uint16_t qtype, uint16_t flags, uint16_t an, uint16_t ns = 0,
                     uint16_t ar = 0) {
  MessageBuilder m;
  m.Header(4660, flags, 1, an, ns, ar).Question(name, qtype);
  return m;
}

TEST(DnsPrintMessage, AnswerOwnerPointingAtTheQuestion) {
  MessageBuilder m = Reply("host1.zone.test", 1, 0x8180, 1);
  m.Pointer(12).Record(1).U8(10).U8(1).U8(2).U8(3).End();
  EXPECT_EQ(Print(m, false), "host1.zone.test.\r\n    10.1.2.3\r\n");
}

TEST(DnsPrintMessage, NameErrorIsOneLine) {
  MessageBuilder m = Reply("nosuch.zone.test", 1, 0x8183, 0, 1);
  m.Name("zone.test").Record(6).Name("ns1.zone.test").Name("admin.zone.test").U32(1).U32(2).U32(3).U32(4).U32(5).End();
  EXPECT_EQ(Print(m, false), "(NAME_ERR) failed to locate nosuch.zone.test.\r\n");
}

TEST(DnsPrintMessage, VerboseReplyWithEverySection) {
  MessageBuilder m = Reply("zone.test", 15, 0x8580, 1, 1, 1);
  m.Pointer(12).Record(15, 1, 300).U16(200).Name("mail", false).Pointer(12).End();
  m.Pointer(12).Record(2, 1, 300).Name("ns1", false).Pointer(12).End();
  m.Name("ns1.zone.test").Record(1, 1, 300).U8(10).U8(0).U8(0).U8(1).End();
  EXPECT_EQ(Print(m, true),
            "HEADER:\r\n"
            "    opcode = QUERY, id = 4660, rcode = NOERROR\r\n"
            "    header flags: reply, auth. answer, want recursion, recursion avail.\r\n"
            "    questions = 1, answers = 1, auth. records = 1, additional = 1\r\n"
            "QUESTIONS:\r\n"
            "    zone.test., type = MX, class = 1\r\n"
            "ANSWERS:\r\n"
            "->  zone.test.\r\n"
            "    type = MX, class = 1, ttl = 300, dlen = 9\r\n"
            "    preference 200, mail exchanger = mail.zone.test.\r\n"
            "AUTHORITY RECORDS:\r\n"
            "->  zone.test.\r\n"
            "    type = NS, class = 1, ttl = 300, dlen = 6\r\n"
            "    nameserver = ns1.zone.test.\r\n"
            "ADDITIONAL RECORDS:\r\n"
            "->  ns1.zone.test.\r\n"
            "    type = A, class = 1, ttl = 300, dlen = 4\r\n"
            "    IP address = 10.0.0.1\r\n");
}

TEST(DnsPrintMessage, HeaderNamesAndFlags) {
  struct Case {
    const char* what;
    uint16_t flags;
    const char* line;
  } cases[] = {
      {"rcode 9 caps at RESERVED", 0x8009, "    opcode = QUERY, id = 4660, rcode = RESERVED"},
      {"rcode 5", 0x8005, "    opcode = QUERY, id = 4660, rcode = REFUSED"},
      {"opcode 2", 0x1000, "    opcode = STATUS, id = 4660, rcode = NOERROR"},
      {"opcode 7 caps at RESERVED", 0x3800, "    opcode = RESERVED, id = 4660, rcode = NOERROR"},
      {"bit 14 of the opcode is ignored", 0x4000, "    opcode = QUERY, id = 4660, rcode = NOERROR"},
      {"query with truncation", 0x0200, "    header flags: query, truncated."},
  };
  for (const auto& c : cases) {
    MessageBuilder m = Reply("a.test", 1, c.flags, 0);
    EXPECT_NE(Print(m, true).find(std::string(c.line) + "\r\n"), std::string::npos) << c.what;
  }
}

TEST(DnsPrintMessage, QuestionTypeNames) {
  struct Case {
    uint16_t type;
    const char* line;
  } cases[] = {
      {255, "    a.test., type = all, class = 1\r\n"},
      {28, "    a.test., type = AAAA, class = 1\r\n"},
      {33, "    a.test., type = SRV, class = 1\r\n"},
      {4321, "    a.test., type = TYPE4321, class = 1\r\n"},
  };
  for (const auto& c : cases) {
    MessageBuilder m = Reply("a.test", c.type, 0x8180, 0);
    EXPECT_NE(Print(m, true).find(c.line), std::string::npos) << c.type;
  }
}

TEST(DnsPrintMessage, FailedReplyWithAnswersPrintsThemToo) {
  MessageBuilder m = Reply("a.test", 1, 0x8182, 1);
  m.Pointer(12).Record(1).U32(0x0A000001).End();
  EXPECT_EQ(Print(m, false), "(SERVER_ERR) failed to locate a.test.\r\na.test.\r\n    10.0.0.1\r\n");
}

TEST(DnsPrintMessage, NonVerboseLeavesOutAuthorityAndAdditional) {
  MessageBuilder m = Reply("a.test", 1, 0x8180, 1, 1, 1);
  m.Pointer(12).Record(1).U32(0x0A000001).End();
  m.Pointer(12).Record(2).Name("ns").End();
  m.Name("ns").Record(1).U32(0x0A000002).End();
  EXPECT_EQ(Print(m, false), "a.test.\r\n    10.0.0.1\r\n");
}

// Record value lines, one record per case, printed non-verbose and verbose.
struct RecordCase {
  const char* what;
  uint16_t type;
  uint16_t rclass;
  std::function<void(MessageBuilder&)> data;
  const char* plain;    // lines after the owner line
  const char* verbose;  // lines after the type line
};

TEST(DnsPrintRecord, ValueLines) {
  const RecordCase cases[] = {
      {"A", 1, 1, [](MessageBuilder& m) { m.U32(0xC0A80001); }, "    192.168.0.1\r\n",
       "    IP address = 192.168.0.1\r\n"},
      {"NS", 2, 1, [](MessageBuilder& m) { m.Name("ns1.a.test"); }, "    nameserver = ns1.a.test.\r\n",
       "    nameserver = ns1.a.test.\r\n"},
      {"CNAME", 5, 1, [](MessageBuilder& m) { m.Name("www.a.test"); }, "    alias = www.a.test.\r\n",
       "    alias = www.a.test.\r\n"},
      {"PTR", 12, 1, [](MessageBuilder& m) { m.Name("host.a.test"); }, "    host = host.a.test.\r\n",
       "    host = host.a.test.\r\n"},
      {"MX preference 200 is unsigned", 15, 1, [](MessageBuilder& m) { m.U16(200).Name("mx.a.test"); },
       "    200, mx.a.test.\r\n", "    preference 200, mail exchanger = mx.a.test.\r\n"},
      {"MX preference 65535", 15, 1, [](MessageBuilder& m) { m.U16(65535).Name("mx"); }, "    65535, mx.\r\n",
       "    preference 65535, mail exchanger = mx.\r\n"},
      {"SOA", 6, 1,
       [](MessageBuilder& m) {
         m.Name("ns1.a.test").Name("admin.a.test").U32(2024010101).U32(3600).U32(600).U32(4294967295u).U32(300);
       },
       "    nameserver = ns1.a.test.\r\n    mailaddress = admin.a.test.\r\n"
       "    serial number= 2024010101, refresh = 3600, retry = 600,\r\n    expire = 4294967295, minimum = 300.\r\n",
       "    nameserver = ns1.a.test.\r\n    mailaddress = admin.a.test.\r\n"
       "    serial number= 2024010101, refresh = 3600, retry = 600,\r\n    expire = 4294967295, minimum = 300.\r\n"},
      {"HINFO", 13, 1, [](MessageBuilder& m) { m.String("PDP-11").String("UNIX"); },
       "    HINFO = \"PDP-11\" \"UNIX\"\r\n", "    HINFO = \"PDP-11\" \"UNIX\"\r\n"},
      {"HINFO whose second string overruns is clipped", 13, 1, [](MessageBuilder& m) { m.String("CPU").U8(50).Raw("OS"); },
       "    HINFO = \"CPU\" \"OS\"\r\n", "    HINFO = \"CPU\" \"OS\"\r\n"},
      {"RP", 17, 1, [](MessageBuilder& m) { m.Name("joe.people.a.test").Name("info.a.test"); },
       "    RP = \"joe@people.a.test.\"\r\n", "    RP = \"joe@people.a.test.\"\r\n"},
      {"class 3 is unknown", 1, 3, [](MessageBuilder& m) { m.U32(0x0A000001); }, "unknown\r\n", "unknown\r\n"},
      {"TXT shows every string quoted", 16, 1, [](MessageBuilder& m) { m.String("v=hello").String("two"); },
       "    TXT = \"v=hello\" \"two\"\r\n",
       "07 76 3D 68 65 6C 6C 6F 03 74 77 6F             .v=hello.two\r\n"
       "                                                \r\n"
       "    TXT = \"v=hello\" \"two\"\r\n"},
      {"TXT quotes, backslashes and bytes outside ASCII escaped", 16, 1,
       [](MessageBuilder& m) { m.String("a\"b\\c\x01\xc3\xa9").String(""); },
       "    TXT = \"a\\\"b\\\\c\\001\\195\\169\" \"\"\r\n",
       "08 61 22 62 5C 63 01 C3 A9 00                   .a\"b\\c....\r\n"
       "                                                \r\n"
       "    TXT = \"a\\\"b\\\\c\\001\\195\\169\" \"\"\r\n"},
      {"SRV in its presentation format, without hex lines", 33, 1,
       [](MessageBuilder& m) { m.U16(0).U16(5).U16(5060).Name("sip.a.test"); },
       "    SRV = 0 5 5060 sip.a.test.\r\n", "    SRV = 0 5 5060 sip.a.test.\r\n"},
      {"AAAA like A", 28, 1, [](MessageBuilder& m) { m.U32(0x20010db8).U32(0).U32(0).U32(1); },
       "    2001:db8::1\r\n", "    IPv6 address = 2001:db8::1\r\n"},
      {"empty data of an unknown type", 99, 1, [](MessageBuilder&) {}, "    TYPE99 = \\# 0\r\n",
       "                                                \r\n"
       "                                                \r\n"
       "    TYPE99 = \\# 0\r\n"},
      {"MD", 3, 1, [](MessageBuilder& m) { m.Name("md"); }, "Obsolete MD/MF\r\nmd.\r\n",
       "02 6D 64 00                                     .md.\r\n"
       "                                                \r\n"
       "Obsolete MD/MF\r\nmd.\r\n"},
      {"MB", 7, 1, [](MessageBuilder& m) { m.Name("mb"); }, "MB/MG/MR/NULL\r\nmb.\r\n",
       "02 6D 62 00                                     .mb.\r\n"
       "                                                \r\n"
       "MB/MG/MR/NULL\r\nmb.\r\n"},
      {"MINFO shows the first name", 14, 1, [](MessageBuilder& m) { m.Name("list").Name("owner"); },
       "    MINFO = list.\r\n",
       "04 6C 69 73 74 00 05 6F 77 6E 65 72 00          .list..owner.\r\n"
       "                                                \r\n"
       "    MINFO = list.\r\n"},
      {"WKS over TCP", 11, 1,
       [](MessageBuilder& m) { m.U32(0x0A000001).U8(6).U8(0).U8(0).U8(0).U8(0x40); },
       "    10.0.0.1\r\n    wks = TCP 00 00 00 40                                     ...@\r\n",
       "0A 00 00 01 06 00 00 00 40                      ........@\r\n"
       "                                                \r\n"
       "    IP address = 10.0.0.1\r\n    wks = TCP 00 00 00 40                                     ...@\r\n"},
  };
  for (const auto& c : cases) {
    MessageBuilder m = Reply("a.test", c.type, 0x8180, 1);
    m.Pointer(12).Record(c.type, c.rclass, 60);
    c.data(m);
    m.End();
    EXPECT_EQ(Print(m, false), std::string("a.test.\r\n") + c.plain) << c.what;
    const std::string verbose = Print(m, true);
    const std::size_t typeLine = verbose.find("    type = ");
    ASSERT_NE(typeLine, std::string::npos) << c.what;
    const std::size_t valueStart = verbose.find("\r\n", typeLine) + 2;
    EXPECT_EQ(verbose.substr(valueStart), c.verbose) << c.what;
  }
}

TEST(DnsPrintRecord, VerboseTypeLineNamesTheType) {
  MessageBuilder m = Reply("a.test", 33, 0x8180, 1);
  m.Pointer(12).Record(33, 0x0103, 4294967295u).U16(0).U16(5).U16(5060).Name("sip").End();
  EXPECT_NE(Print(m, true).find("    type = SRV, class = 3, ttl = 4294967295, dlen = 11\r\n"), std::string::npos);
}

// Messages that end too early or lie: printing stops where the data stops, what came before stays, and
// the reason comes back for the "malformed reply" line.
TEST(DnsPrintMessage, TruncatedAndLyingMessages) {
  struct Case {
    const char* what;
    std::function<void(MessageBuilder&)> build;
    const char* printed;
    const char* problem;
  } cases[] = {
      {"more answers counted than present",
       [](MessageBuilder& m) {
         m.Header(1, 0x8180, 1, 5).Question("a.test", 1).Pointer(12).Record(1).U32(0x0A000001).End();
       },
       "a.test.\r\n    10.0.0.1\r\n", "ANSWERS record 2: name runs past the end"},
      {"RDLENGTH past the message",
       [](MessageBuilder& m) {
         m.Header(1, 0x8180, 1, 2).Question("a.test", 1).Pointer(12).Record(1).U32(0x0A000001).End();
         m.Pointer(12).U16(1).U16(1).U32(0).U16(400).U32(0x0A000002);
       },
       "a.test.\r\n    10.0.0.1\r\na.test.\r\n", "ANSWERS record 2: record data runs past the end"},
      {"record fields cut short",
       [](MessageBuilder& m) { m.Header(1, 0x8180, 1, 1).Question("a.test", 1).Pointer(12).U16(1).U16(1); },
       "a.test.\r\n", "ANSWERS record 1: record runs past the end"},
      {"answer owner is a pointer loop",
       [](MessageBuilder& m) {
         m.Header(1, 0x8180, 1, 1).Question("a.test", 1);
         m.Pointer(static_cast<uint16_t>(m.Size())).Record(1).U32(1).End();
       },
       "", "ANSWERS record 1: compression loop"},
      {"answer owner points past the end",
       [](MessageBuilder& m) {
         m.Header(1, 0x8180, 1, 1).Question("a.test", 1);
         m.Pointer(0x3000).Record(1).U32(1).End();
       },
       "", "ANSWERS record 1: pointer past the end"},
      {"name in the data runs past the end",
       [](MessageBuilder& m) {
         m.Header(1, 0x8180, 1, 2).Question("a.test", 2).Pointer(12).Record(2).U8(30).Raw("ns").End();
       },
       "a.test.\r\n    nameserver = (cannot be read: name runs past the end)\r\n",
       "ANSWERS record 1: name runs past the end"},
      {"CNAME whose data is a pointer loop",
       [](MessageBuilder& m) {
         m.Header(1, 0x8180, 1, 1).Question("a.test", 5).Pointer(12).Record(5);
         m.Pointer(static_cast<uint16_t>(m.Size())).End();
       },
       "a.test.\r\n    alias = (cannot be read: compression loop)\r\n", "ANSWERS record 1: compression loop"},
      {"A record with two bytes of data",
       [](MessageBuilder& m) { m.Header(1, 0x8180, 1, 1).Question("a.test", 1).Pointer(12).Record(1).U16(1).End(); },
       "a.test.\r\n", "ANSWERS record 1: address record shorter than 4 bytes"},
      {"name over 255 bytes",
       [](MessageBuilder& m) {
         m.Header(1, 0x8180, 1, 1).Question("a.test", 1);
         for (int i = 0; i < 5; ++i) m.U8(63).Raw(std::string(63, 'x'));
         m.U8(0).Record(1).U32(1).End();
       },
       "", "ANSWERS record 1: name over 255 bytes"},
      {"question name past the end", [](MessageBuilder& m) { m.Header(1, 0x8183, 1, 0).U8(40).Raw("abc"); }, "",
       "question: name runs past the end"},
      {"header only", [](MessageBuilder& m) { m.Header(1, 0x8180, 0, 3); }, "", "question: name runs past the end"},
      {"2-byte reply", [](MessageBuilder& m) { m.U16(1); }, "", "reply of 2 bytes is shorter than a header"},
      {"control bytes in a name are shown, not obeyed",
       [](MessageBuilder& m) {
         m.Header(1, 0x8180, 1, 1).Question("a.test", 16).Name("x\r\ny").Record(1).U32(0x0A000001).End();
       },
       "x<13><10>y.\r\n    10.0.0.1\r\n", ""},
  };
  for (const auto& c : cases) {
    MessageBuilder m;
    c.build(m);
    StringOutput out;
    EXPECT_EQ(dns_print_message(m.View(), false, &out), c.problem) << c.what;
    EXPECT_EQ(out.Text(), c.printed) << c.what;
    Print(m, true);  // must not read outside the message either
  }
}

TEST(DnsPrintMessage, AuthoritySectionStopsAtTheMessageEnd) {
  MessageBuilder m = Reply("a.test", 1, 0x8180, 0, 3, 1);
  m.Pointer(12).Record(2).Name("ns").End();
  const std::string text = Print(m, true);
  EXPECT_NE(text.find("    nameserver = ns.\r\n"), std::string::npos);
  EXPECT_EQ(text.find("ADDITIONAL"), std::string::npos);
}

TEST(DnsHexLine, Format) {
  const uint8_t bytes[16] = {0x00, 0x1F, 0x20, 0x41, 0x7A, 0x7B, 0x7C, 0x7D,
                             0x7E, 0x7F, 0x80, 0xFF, 0x30, 0x39, 0x2E, 0x0A};
  StringOutput out;
  dns_hex_line(bytes, &out);
  EXPECT_EQ(out.Text(), "00 1F 20 41 7A 7B 7C 7D 7E 7F 80 FF 30 39 2E 0A .. Az{......09..\r\n");
  EXPECT_EQ(DnsHexText(std::span<const uint8_t>(bytes, 2)),
            "00 1F                                           ..");
}

}  // namespace
}  // namespace tralbex
