#include "dns/rdata_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dns/message_builder.h"

namespace tralbex {
namespace {

// A message whose only content after a 12-byte header is the data of one record, so names in the
// data can point back to "zone.test" at offset 12.
struct Data {
  MessageBuilder m;
  std::size_t start = 0;
};
Data Build(const std::function<void(MessageBuilder&)>& fill) {
  Data d;
  d.m.Header(1, 0x8180, 1, 1).Question("zone.test", 1);
  d.start = d.m.Size();
  fill(d.m);
  return d;
}
std::optional<std::string> Text(uint16_t type, const std::function<void(MessageBuilder&)>& fill,
                                std::string* problem = nullptr) {
  Data d = Build(fill);
  return DnsRdataText(d.m.View(), d.start, d.m.Size() - d.start, type, problem);
}
MessageBuilder& Bytes(MessageBuilder& m, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) m.U8(b);
  return m;
}

TEST(DnsRdataText, PresentationOfEachType) {
  struct Case {
    const char* what;
    uint16_t type;
    std::function<void(MessageBuilder&)> fill;
    const char* text;
  } cases[] = {
      {"AAAA one zero group is not shortened", kDnsTypeAaaa,
       [](MessageBuilder& m) { m.U32(0x20010db8).U32(0x00000001).U32(0x00010001).U32(0x00010001); },
       "2001:db8:0:1:1:1:1:1"},
      {"AAAA the first of two equal zero runs", kDnsTypeAaaa,
       [](MessageBuilder& m) { m.U32(0x20010db8).U32(0).U32(0x00010000).U32(1); }, "2001:db8::1:0:0:1"},
      {"AAAA all zero", kDnsTypeAaaa, [](MessageBuilder& m) { m.U32(0).U32(0).U32(0).U32(0); }, "::"},
      {"AAAA v4-mapped", kDnsTypeAaaa, [](MessageBuilder& m) { m.U32(0).U32(0).U32(0xffff).U32(0x0a010203); },
       "::ffff:10.1.2.3"},
      {"SRV with a compressed target", kDnsTypeSrv,
       [](MessageBuilder& m) { m.U16(10).U16(60).U16(5060).Name("sip", false).Pointer(12); },
       "10 60 5060 sip.zone.test."},
      {"SRV with the root as target", kDnsTypeSrv, [](MessageBuilder& m) { m.U16(0).U16(0).U16(0).U8(0); },
       "0 0 0 ."},
      {"NAPTR", kDnsTypeNaptr,
       [](MessageBuilder& m) { m.U16(100).U16(10).String("U").String("E2U+sip").String("!^.*$!sip:a@b!").U8(0); },
       "100 10 \"U\" \"E2U+sip\" \"!^.*$!sip:a@b!\" ."},
      {"CAA", kDnsTypeCaa, [](MessageBuilder& m) { m.U8(0).String("issue").Raw("ca.example"); },
       "0 issue \"ca.example\""},
      {"CAA critical, empty value", kDnsTypeCaa, [](MessageBuilder& m) { m.U8(128).String("issuewild"); },
       "128 issuewild \"\""},
      {"CAA value with a quote", kDnsTypeCaa, [](MessageBuilder& m) { m.U8(0).String("iodef").Raw("a\"b"); },
       "0 iodef \"a\\\"b\""},
      {"TXT strings quoted and escaped", kDnsTypeTxt, [](MessageBuilder& m) { m.String("a \"q\"").String("\x07"); },
       "\"a \\\"q\\\"\" \"\\007\""},
      {"TXT of no string", kDnsTypeTxt, [](MessageBuilder&) {}, "\"\""},
      {"DS digest in 56-character words", kDnsTypeDs,
       [](MessageBuilder& m) {
         m.U16(20326).U8(8).U8(2);
         for (int i = 0; i < 32; ++i) m.U8(static_cast<uint8_t>(0xA0 + i));
       },
       "20326 8 2 A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABB BCBDBEBF"},
      {"SSHFP", kDnsTypeSshfp, [](MessageBuilder& m) { Bytes(m.U8(1).U8(1), {0xdd, 0x46, 0x5c}); }, "1 1 DD465C"},
      {"TLSA", kDnsTypeTlsa, [](MessageBuilder& m) { Bytes(m.U8(3).U8(1).U8(1), {0x01, 0xab}); }, "3 1 1 01AB"},
      {"DNSKEY base64 with padding", kDnsTypeDnskey,
       [](MessageBuilder& m) { m.U16(257).U8(3).U8(13).Raw("abcd"); }, "257 3 13 YWJjZA=="},
      {"RRSIG", kDnsTypeRrsig,
       [](MessageBuilder& m) {
         m.U16(kDnsTypeSoa).U8(13).U8(2).U32(3600).U32(1798000000).U32(1700000000).U16(37092);
         m.Pointer(12).Raw("sig");
       },
       "SOA 13 2 3600 20261223042640 20231114221320 37092 zone.test. c2ln"},
      {"NSEC type bitmap over two windows", kDnsTypeNsec,
       [](MessageBuilder& m) {
         m.Name("b.zone.test");
         Bytes(m, {0, 6, 0x62, 0x01, 0x80, 0x08, 0x00, 0x03});  // A NS SOA MX TXT AAAA RRSIG NSEC
         Bytes(m, {1, 1, 0x40});                                // CAA (257)
       },
       "b.zone.test. A NS SOA MX TXT AAAA RRSIG NSEC CAA"},
      {"NSEC3 with salt", kDnsTypeNsec3,
       [](MessageBuilder& m) {
         Bytes(m.U8(1).U8(0).U16(10).U8(2), {0xab, 0xcd});
         m.U8(5).Raw("\x01\x02\x03\x04\x05");
         Bytes(m, {0, 1, 0x40});
       },
       "1 0 10 ABCD 04106105 A"},
      {"NSEC3PARAM without salt", kDnsTypeNsec3Param, [](MessageBuilder& m) { m.U8(1).U8(0).U16(0).U8(0); },
       "1 0 0 -"},
      {"HTTPS with the usual SvcParams", kDnsTypeHttps,
       [](MessageBuilder& m) {
         m.U16(1).U8(0);
         m.U16(1).U16(6).String("h2").String("h3");
         m.U16(3).U16(2).U16(443);
         m.U16(4).U16(8).U32(0x0a350005).U32(0x0a350006);
         m.U16(6).U16(16).U32(0x20010db8).U32(0).U32(0).U32(5);
       },
       "1 . alpn=\"h2,h3\" port=443 ipv4hint=10.53.0.5,10.53.0.6 ipv6hint=2001:db8::5"},
      {"SVCB mandatory, no-default-alpn, ech, unknown key", kDnsTypeSvcb,
       [](MessageBuilder& m) {
         m.U16(1).Name("svc.zone.test");
         m.U16(0).U16(4).U16(1).U16(3);
         m.U16(2).U16(0);
         m.U16(5).U16(3).Raw("abc");
         m.U16(65000).U16(2).Raw("x\"");
       },
       "1 svc.zone.test. mandatory=alpn,port no-default-alpn ech=YWJj key65000=\"x\\\"\""},
      {"HTTPS alias form", kDnsTypeHttps, [](MessageBuilder& m) { m.U16(0).Name("www.zone.test"); },
       "0 www.zone.test."},
      {"RP as two names", kDnsTypeRp, [](MessageBuilder& m) { m.Name("joe.people").Pointer(12); },
       "joe.people. zone.test."},
      {"unknown type: generic form", 65280, [](MessageBuilder& m) { m.U8(1).U8(0xff); }, "\\# 2 01FF"},
  };
  for (const auto& c : cases) {
    std::string problem;
    auto text = Text(c.type, c.fill, &problem);
    ASSERT_TRUE(text) << c.what << ": " << problem;
    EXPECT_EQ(*text, c.text) << c.what;
  }
}

// Data that does not hold what its type needs is refused with a reason, never read past.
TEST(DnsRdataText, MalformedDataIsRefused) {
  struct Case {
    const char* what;
    uint16_t type;
    std::function<void(MessageBuilder&)> fill;
    const char* problem;
  } cases[] = {
      {"AAAA of 4 bytes", kDnsTypeAaaa, [](MessageBuilder& m) { m.U32(1); }, "record data ends early"},
      {"AAAA of 17 bytes", kDnsTypeAaaa, [](MessageBuilder& m) { m.U32(0).U32(0).U32(0).U32(0).U8(1); },
       "1 bytes left over in the AAAA record"},
      {"SRV target beyond the data", kDnsTypeSrv, [](MessageBuilder& m) { m.U16(0).U16(0).U16(0).U8(3).Raw("ab"); },
       "name runs past the end"},
      {"NAPTR string overruns", kDnsTypeNaptr, [](MessageBuilder& m) { m.U16(1).U16(1).U8(9).Raw("U"); },
       "character-string runs past the record"},
      {"CAA without a tag", kDnsTypeCaa, [](MessageBuilder& m) { m.U8(0).U8(0); },
       "CAA tag missing or runs past the record"},
      {"CAA tag with a blank", kDnsTypeCaa, [](MessageBuilder& m) { m.U8(0).String("a b"); },
       "CAA tag is not letters and digits"},
      {"NSEC window of 33 bytes", kDnsTypeNsec, [](MessageBuilder& m) { Bytes(m.U8(0), {0, 33}); },
       "type bitmap window of 33 bytes"},
      {"NSEC windows out of order", kDnsTypeNsec, [](MessageBuilder& m) { Bytes(m.U8(0), {1, 1, 0x40, 0, 1, 0x40}); },
       "type bitmap windows out of order"},
      {"SvcParams out of order", kDnsTypeSvcb,
       [](MessageBuilder& m) { m.U16(1).U8(0).U16(3).U16(2).U16(443).U16(1).U16(3).String("h2"); },
       "SvcParam keys out of order"},
      {"port SvcParam of 3 bytes", kDnsTypeHttps, [](MessageBuilder& m) { m.U16(1).U8(0).U16(3).U16(3).U16(1).U8(1); },
       "port SvcParam not 2 bytes"},
      {"alpn id overruns", kDnsTypeHttps, [](MessageBuilder& m) { m.U16(1).U8(0).U16(1).U16(2).U8(5).U8('h'); },
       "alpn SvcParam runs past its value"},
      {"RRSIG without a signature", kDnsTypeRrsig,
       [](MessageBuilder& m) { m.U16(1).U8(13).U8(2).U32(1).U32(2).U32(3).U16(4).U8(0); },
       "RRSIG without a signature"},
      {"DS without a digest", kDnsTypeDs, [](MessageBuilder& m) { m.U16(1).U8(8).U8(2); }, "DS without a digest"},
      {"compression loop in a name", kDnsTypeNs, [](MessageBuilder& m) { m.Pointer(static_cast<uint16_t>(m.Size())); },
       "compression loop"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(Text(c.type, c.fill, &problem)) << c.what;
    EXPECT_EQ(problem, c.problem) << c.what;
  }
  // A length that claims more than the message holds.
  MessageBuilder m;
  m.Header(1, 0, 0, 0);
  std::string problem;
  EXPECT_FALSE(DnsRdataText(m.View(), 10, 5, kDnsTypeA, &problem));
  EXPECT_EQ(problem, "record data runs past the end");
}

TEST(DnsRecordTypeName, NamesAndBack) {
  for (uint16_t type : {uint16_t{1}, kDnsTypeAaaa, kDnsTypeSrv, kDnsTypeNsec3Param, kDnsTypeHttps, kDnsTypeCaa,
                        uint16_t{65280}}) {
    const std::string name = DnsRecordTypeName(type);
    EXPECT_EQ(DnsRecordTypeFromName(name), type) << name;
  }
  EXPECT_EQ(DnsRecordTypeName(kDnsTypeSvcb), "SVCB");
  EXPECT_EQ(DnsRecordTypeFromName("aaaa"), kDnsTypeAaaa);
  EXPECT_EQ(DnsRecordTypeFromName("TYPE65536"), std::nullopt);
  EXPECT_EQ(DnsRecordTypeFromName("TYPEx"), std::nullopt);
  EXPECT_EQ(DnsRecordTypeFromName("NOSUCH"), std::nullopt);
}

TEST(DnsEdns, QueryCarriesAnOptRecord) {
  std::vector<uint8_t> buffer(kDnsUdpQuerySize);
  const std::size_t plain = dns_build_query(buffer, "a.test", kDnsTypeAaaa);
  const std::size_t withEdns = dns_build_query(buffer, "a.test", kDnsTypeAaaa, true);
  ASSERT_GT(plain, 0u);
  ASSERT_EQ(withEdns, plain + kDnsOptRecordSize);
  EXPECT_EQ(buffer[11], 1);  // ARCOUNT
  const std::vector<uint8_t> opt(buffer.begin() + static_cast<std::ptrdiff_t>(plain), buffer.begin() + static_cast<std::ptrdiff_t>(withEdns));
  EXPECT_EQ(opt, (std::vector<uint8_t>{0, 0, 41, 0x04, 0xD0, 0, 0, 0, 0, 0, 0}));
}

TEST(DnsEdns, PseudoSectionLines) {
  const uint8_t options[] = {0, 3, 0, 3, 'n', 's', '1', 0, 10, 0, 2, 0xab, 0xcd, 0xff, 0x01, 0, 1, 0x7f};
  auto edns = DnsParseEdns(1232, 0x00008000, options);
  ASSERT_TRUE(edns);
  EXPECT_EQ(DnsEdnsLines(*edns), (std::vector<std::string>{"EDNS: version: 0, flags: do; udp: 1232",
                                                           "NSID: 6e7331 (\"ns1\")", "COOKIE: abcd",
                                                           "OPT=65281: 7f"}));
  const uint8_t broken[] = {0, 3, 0, 9, 1};
  EXPECT_FALSE(DnsParseEdns(512, 0, broken));
}

}  // namespace
}  // namespace tralbex
