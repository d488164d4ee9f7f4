// The request layouts, the header reader and the reply formatter, over hand-built messages.
#include "snmp/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/settings.h"
#include "snmp/mib.h"

namespace tralbex {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(content.size()));
  } else if (content.size() < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(content.size()));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(content.size() >> 8));
    out.push_back(static_cast<uint8_t>(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
Bytes Oid(const std::string& dotted) {
  Bytes content;
  EXPECT_TRUE(EncodeObjectId(dotted, content)) << dotted;
  return Tlv(kTagOid, content);
}
Bytes Str(const std::string& s) { return Tlv(kTagOctetString, Bytes(s.begin(), s.end())); }
Bytes Binding(const std::string& oid, const Bytes& value) { return Tlv(kTagSequence, Cat({Oid(oid), value})); }
// A GetResponse of version 1, community "public", request-id 7, with the given bindings.
Bytes Response(std::initializer_list<Bytes> bindings, uint32_t requestId = 7, uint8_t errorStatus = 0) {
  Bytes list;
  for (const auto& b : bindings) list = Cat({list, b});
  const Bytes pdu = Cat({Tlv(kTagInteger, {static_cast<uint8_t>(requestId)}), Tlv(kTagInteger, {errorStatus}),
                         Tlv(kTagInteger, {0}), Tlv(kTagSequence, list)});
  return Tlv(kTagSequence, Cat({Tlv(kTagInteger, {0}), Str("public"), Tlv(kPduResponse, pdu)}));
}

CMibTable& TestMib() {
  static CMibTable* table = [] {
    auto* t = new CMibTable;
    t->LoadText(
        "iso,1\norg,1.3\ndod,1.3.6\ninternet,1.3.6.1\nmgmt,1.3.6.1.2\nmib-2,1.3.6.1.2.1\nsystem,1.3.6.1.2.1.1\n"
        "sysDescr,1.3.6.1.2.1.1.1\nsysObjectID,1.3.6.1.2.1.1.2\nsysUpTime,1.3.6.1.2.1.1.3\n"
        "sysContact,1.3.6.1.2.1.1.4\nsysName,1.3.6.1.2.1.1.5\nsysLocation,1.3.6.1.2.1.1.6\n"
        "private,1.3.6.1.4\nenterprises,1.3.6.1.4.1\n");
    return t;
  }();
  return *table;
}

// --- Requests -----------------------------------------------------------------------------------------------

struct OidCase {
  const char* description;
  const char* text;
  Bytes content;
};

TEST(SnmpCodec, ObjectIdentifierLayouts) {
  const OidCase cases[] = {
      {"sysDescr.0", "1.3.6.1.2.1.1.1.0", {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}},
      {"arc 300 takes two octets", "1.3.300", {0x2B, 0x82, 0x2C}},
      {"arc 16389 takes three, the zero group in the middle as 0x80", "1.3.16389", {0x2B, 0x81, 0x80, 0x05}},
      {"largest 32-bit arc", "1.3.4294967295", {0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"a trailing dot ends the text", "1.3.6.", {0x2B, 0x06}},
      {"non-digits read as 0", "1.3.x.5", {0x2B, 0x00, 0x05}},
      {"first arc 2 with a large second arc", "2.100.3", {0x81, 0x34, 0x03}},
  };
  for (const auto& c : cases) {
    Bytes out;
    ASSERT_TRUE(EncodeObjectId(c.text, out)) << c.description;
    EXPECT_EQ(out, c.content) << c.description;
  }
  EXPECT_EQ(DecodeObjectId(Bytes{0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}), "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(DecodeObjectId(Bytes{0x2B, 0x82, 0x2C}), "1.3.300");
  EXPECT_EQ(DecodeObjectId(Bytes{0x2B, 0x81, 0x80, 0x05}), "1.3.16389");
  EXPECT_EQ(DecodeObjectId(Bytes{0x00, 0x01}), "0.0.1");
}

TEST(SnmpCodec, IdentifiersThatGiveNoBinding) {
  const char* cases[] = {"", "0.1.2", "sysDescr", "1", "1.", "x.1", "1.3.4294967296"};
  for (const char* text : cases) {
    Bytes out;
    EXPECT_FALSE(EncodeObjectId(text, out)) << text;
    EXPECT_EQ(BuildSnmpRequest(out, text, "public", false), -1) << text;
  }
}

struct RequestCase {
  const char* description;
  const char* object;
  std::string community;
  bool getNext;
  SnmpRequestOptions options;
  Bytes expected;
};

TEST(SnmpCodec, RequestLayouts) {
  const Bytes sysDescr0 = Oid("1.3.6.1.2.1.1.1.0");
  const Bytes nullValue{0x05, 0x00};
  auto message = [&](uint8_t version, const std::string& community, uint8_t pdu, const Bytes& id, const Bytes& extra,
                     const Bytes& bindings) {
    return Tlv(0x30, Cat({Tlv(0x02, {version}), Str(community),
                          Tlv(pdu, Cat({Tlv(0x02, id), Tlv(0x02, {0}), Tlv(0x02, extra), Tlv(0x30, bindings)}))}));
  };
  const Bytes one = Tlv(0x30, Cat({sysDescr0, nullValue}));
  Bytes sysInfo;
  for (const char* m : kSysInfoObjects) sysInfo = Cat({sysInfo, Tlv(0x30, Cat({Oid(m), nullValue}))});
  const std::string longCommunity(200, 'c');
  const RequestCase cases[] = {
      {"Get", "1.3.6.1.2.1.1.1.0", "public", false, {SnmpVersion::kV1, 0x11}, message(0, "public", 0xA0, {0x11}, {0}, one)},
      {"GetNext", "1.3.6.1.2.1.1.1.0", "public", true, {SnmpVersion::kV1, 0x11}, message(0, "public", 0xA1, {0x11}, {0}, one)},
      {"*sysInfo is a GetNext of six members in any mode", "*SYSINFO", "public", false, {SnmpVersion::kV1, 0x11},
       message(0, "public", 0xA1, {0x11}, {0}, sysInfo)},
      {"request-id of four octets", "1.3.6.1.2.1.1.1.0", "public", false, {SnmpVersion::kV1, 0x7FFFFFFF},
       message(0, "public", 0xA0, {0x7F, 0xFF, 0xFF, 0xFF}, {0}, one)},
      {"request-id with the top bit of an octet set gets a leading zero", "1.3.6.1.2.1.1.1.0", "public", false,
       {SnmpVersion::kV1, 0x80}, message(0, "public", 0xA0, {0x00, 0x80}, {0}, one)},
      {"v2c GetBulk", "1.3.6.1.2.1.1.1.0", "public", true, {SnmpVersion::kV2c, 1, true, 25},
       message(1, "public", 0xA5, {0x01}, {25}, one)},
      {"a long community takes long-form lengths", "1.3.6.1.2.1.1.1.0", longCommunity, false, {SnmpVersion::kV1, 1},
       message(0, longCommunity, 0xA0, {0x01}, {0}, one)},
  };
  for (const auto& c : cases) {
    Bytes out;
    const int length = BuildSnmpRequest(out, c.object, c.community, c.getNext, c.options);
    EXPECT_EQ(length, static_cast<int>(c.expected.size())) << c.description;
    EXPECT_EQ(out, c.expected) << c.description;
    SnmpReply parsed;
    std::string problem;
    EXPECT_TRUE(ParseSnmpReply(out, parsed, problem)) << c.description << ": " << problem;
    EXPECT_EQ(parsed.requestId, c.options.requestId) << c.description;
  }
  // The long community's message starts with a two-octet long-form length.
  Bytes out;
  BuildSnmpRequest(out, "1.3.6.1.2.1.1.1.0", longCommunity, false);
  EXPECT_EQ(out[1], 0x81);
}

// --- Header reader ------------------------------------------------------------------------------------------

TEST(SnmpCodec, TlvHeaderReader) {
  struct Case {
    const char* description;
    Bytes data;
    bool strict;
    std::optional<std::size_t> at;
    std::size_t length;
  };
  const Case cases[] = {
      {"short form", {0x04, 0x02, 'a', 'b'}, true, 2, 2},
      {"long form, two octets", {0x30, 0x82, 0x01, 0x00, 0x00}, true, 4, 256},
      {"final NULL: classic rule ends the walk", {0x05, 0x00}, true, std::nullopt, 0},
      {"final NULL allowed", {0x05, 0x00}, false, 2, 0},
      {"tag only", {0x04}, false, std::nullopt, 0},
      {"long form cut short", {0x04, 0x82, 0x01}, false, std::nullopt, 0},
      {"five length octets are not believed", {0x04, 0x85, 0, 0, 0, 0, 1, 0}, false, std::nullopt, 0},
      {"indefinite form refused", {0x30, 0x80, 0x00}, false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    uint8_t tag = 0;
    std::size_t length = 0;
    const auto at = ReadTlvHeader(c.data, tag, length, c.strict);
    EXPECT_EQ(at, c.at) << c.description;
    if (at) {
      EXPECT_EQ(length, c.length) << c.description;
    }
  }
}

// --- Formatter ----------------------------------------------------------------------------------------------

struct FormatCase {
  const char* description;
  Bytes reply;
  std::string text;
};

// A string's CR and LF are text in lines; in a table row they are octets like any other non-text one.
TEST(SnmpCodec, LineBreakOctetsByLayout) {
  struct Case {
    const char* description;
    std::string value;
    SnmpTextLayout layout;
    std::string text;
  };
  const Case cases[] = {
      {"line breaks are text in lines", "ab\r\ncd", SnmpTextLayout::kLines, "sysName.0=ab\r\ncd"},
      {"and hex in a table row", "ab\r\ncd", SnmpTextLayout::kTableRow, "sysName.0=ab0d0a6364"},
      {"a MAC that starts with 0a", std::string("\x0a\x1b\x06\x28\x59\xe8", 6), SnmpTextLayout::kTableRow,
       "sysName.0=0a1b062859e8"},
      {"text alone is the same in both", "agent", SnmpTextLayout::kTableRow, "sysName.0=agent"},
  };
  for (const auto& c : cases) {
    const Bytes reply = Response({Binding("1.3.6.1.2.1.1.5.0", Str(c.value))});
    EXPECT_EQ(FormatSnmpMessage(reply, &TestMib(), nullptr, c.layout).text, c.text) << c.description;
  }
}

TEST(SnmpCodec, FormatsValues) {
  const FormatCase cases[] = {
      {"string with a space is quoted", Response({Binding("1.3.6.1.2.1.1.1.0", Str("Linux box 6.1"))}),
       "sysDescr.0=\"Linux box 6.1\""},
      {"string ending the input ends no line", Response({Binding("1.3.6.1.2.1.1.5.0", Str("agent"))}), "sysName.0=agent"},
      {"strings in the middle end their line",
       Response({Binding("1.3.6.1.2.1.1.5.0", Str("a")), Binding("1.3.6.1.2.1.1.6.0", Str("b"))}),
       "sysName.0=a\r\nsysLocation.0=b"},
      {"a zero byte turns the rest into hex",
       Response({Binding("1.3.6.1.2.1.1.5.0", Str(std::string("ab\0cd", 5)))}), "sysName.0=ab006364"},
      {"negative INTEGER has no sign", Response({Binding("1.3.6.1.2.1.1.7.0", Tlv(0x02, {0xFF}))}), "system.7.0=255"},
      {"time ticks of days are quoted",
       Response({Binding("1.3.6.1.2.1.1.3.0", Tlv(0x43, {0x07, 0x5B, 0xCD, 0x15}))}), "sysUpTime.0=\"14 days 06:56:07\""},
      {"one day", Response({Binding("1.3.6.1.2.1.1.3.0", Tlv(0x43, {0x83, 0xD6, 0x00}))}), "sysUpTime.0=\"1 day 00:00:00\""},
      {"time ticks below a day", Response({Binding("1.3.6.1.2.1.1.3.0", Tlv(0x43, {0x11, 0xAB}))}), "sysUpTime.0=00:00:45"},
      {"time ticks with the top bit set", Response({Binding("1.3.6.1.2.1.1.3.0", Tlv(0x43, {0x80, 0, 0, 1}))}),
       "sysUpTime.0=0"},
      {"identifier value", Response({Binding("1.3.6.1.2.1.1.2.0", Oid("1.3.6.1.4.1.8072.3.2.10"))}),
       "sysObjectID.0=enterprises.8072.3.2.10"},
      {"unnamed identifier stays numeric", Response({Binding("2.5.4", Tlv(0x02, {1}))}), "2.5.4=1"},
      {"IpAddress", Response({Binding("1.3.6.1.2.1.1.9.0", Tlv(0x40, {10, 0, 0, 1}))}), "system.9.0=10.0.0.1"},
      {"Counter, Gauge", Response({Binding("1.3.6.1.2.1.1.9.1", Tlv(0x41, {1, 0})), Binding("1.3.6.1.2.1.1.9.2", Tlv(0x42, {2}))}),
       "system.9.1=256system.9.2=2"},
      {"Counter64 as a number",
       Response({Binding("1.3.6.1.2.1.1.9.1", Tlv(0x46, {0x01, 0, 0, 0, 0, 0, 0, 0, 1}))}), "system.9.1=1"},
      {"Counter64 of 2^40", Response({Binding("1.3.6.1.2.1.1.9.1", Tlv(0x46, {0x01, 0, 0, 0, 0, 0}))}),
       "system.9.1=1099511627776"},
      {"Opaque in upper-case hex", Response({Binding("1.3.6.1.2.1.1.9.1", Tlv(0x44, {0xAB, 0x01}))}),
       "system.9.1 Opaq:AB01"},
      {"unknown tag in hex", Response({Binding("1.3.6.1.2.1.1.9.1", Tlv(0x47, {0x0F}))}), "system.9.1 UNK(71-1):0F"},
      {"NULL in the middle", Response({Binding("1.3.6.1.2.1.1.1.0", {0x05, 0x00}), Binding("1.3.6.1.2.1.1.5.0", Str("x"))}),
       "sysDescr.0=NULLsysName.0=x"},
      {"a final NULL ends the text after the name", Response({Binding("1.3.6.1.2.1.1.1.0", {0x05, 0x00})}), "sysDescr.0"},
      {"endOfMibView as a word", Response({Binding("1.3.6.1.2.1.1.1.0", {0x82, 0x00})}), "sysDescr.0=endOfMibView"},
      {"noSuchInstance as a word",
       Response({Binding("1.3.6.1.2.1.1.1.5", {0x81, 0x00}), Binding("1.3.6.1.2.1.1.1.6", {0x80, 0x00})}),
       "sysDescr.5=noSuchInstancesysDescr.6=noSuchObject"},
  };
  for (const auto& c : cases) {
    const SnmpFormatted f = FormatSnmpMessage(c.reply, &TestMib());
    EXPECT_EQ(f.text, c.text) << c.description;
    EXPECT_TRUE(f.problem.empty()) << c.description << ": " << f.problem;
  }
}

TEST(SnmpCodec, SysInfoReplyLines) {
  const Bytes reply = Response({
      Binding("1.3.6.1.2.1.1.5.0", Str("agent")),
      Binding("1.3.6.1.2.1.1.1.0", Str("Linux agent")),
      Binding("1.3.6.1.2.1.1.4.0", Str("ops@example.org")),
      Binding("1.3.6.1.2.1.1.6.0", Str("Rack 4")),
      Binding("1.3.6.1.2.1.1.2.0", Oid("1.3.6.1.4.1.8072.3.2.10")),
      Binding("1.3.6.1.2.1.1.3.0", Tlv(0x43, {0x11, 0xAB})),
  });
  const SnmpFormatted f = FormatSnmpMessage(reply, &TestMib());
  EXPECT_EQ(f.text,
            "sysName.0=agent\r\nsysDescr.0=\"Linux agent\"\r\nsysContact.0=ops@example.org\r\nsysLocation.0=\"Rack 4\"\r\n"
            "sysObjectID.0=enterprises.8072.3.2.10sysUpTime.0=00:00:45");
  const std::vector<std::string> oids = {"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.4.0",
                                         "1.3.6.1.2.1.1.6.0", "1.3.6.1.2.1.1.2.0", "1.3.6.1.4.1.8072.3.2.10",
                                         "1.3.6.1.2.1.1.3.0"};
  EXPECT_EQ(f.oids, oids);
}

TEST(SnmpCodec, TrapNamesFromSettings) {
  // Trap-PDU: enterprise, agent-addr, generic-trap 6, specific-trap 3, time-stamp, bindings.
  const Bytes trap = Tlv(0x30, Cat({Tlv(0x02, {0}), Str("public"),
                                    Tlv(0xA4, Cat({Oid("1.3.6.1.4.1.99"), Tlv(0x40, {10, 0, 0, 1}), Tlv(0x02, {6}),
                                                   Tlv(0x02, {3}), Tlv(0x43, {0x10}), Tlv(0x30, {})}))}));
  MemorySettingsStore settings;
  EXPECT_EQ(FormatSnmpMessage(trap, &TestMib(), &settings).text.substr(0, 10), "Trap(6.3):");
  settings.WriteTextSetting("SNMP\\Trap", "6", "enterpriseSpecific");
  EXPECT_EQ(FormatSnmpMessage(trap, &TestMib(), &settings).text.substr(0, 25), "Trap(enterpriseSpecific):");
  settings.WriteTextSetting("SNMP\\Trap", "6.3", "diskFull");
  EXPECT_EQ(FormatSnmpMessage(trap, &TestMib(), &settings).text.substr(0, 15), "Trap(diskFull):");
}

TEST(SnmpCodec, MalformedRepliesKeepTheirTextAndSaySo) {
  const Bytes good = Response({Binding("1.3.6.1.2.1.1.5.0", Str("agent")), Binding("1.3.6.1.2.1.1.6.0", Str("room"))});
  struct Case {
    const char* description;
    Bytes reply;
    std::string prefix;
  };
  Bytes lengthPast = good;
  lengthPast[lengthPast.size() - 5] = 0x7F;  // the last string claims more than there is
  Bytes deep;
  for (int i = 0; i < 40; ++i) deep = Cat({Bytes{0x30, 0x82, 0x00, 0x00}, deep});
  for (std::size_t i = 0; i + 4 <= deep.size(); i += 4) {
    const std::size_t rest = deep.size() - i - 4;
    deep[i + 2] = static_cast<uint8_t>(rest >> 8);
    deep[i + 3] = static_cast<uint8_t>(rest);
  }
  deep = Cat({deep, Bytes{0x02, 0x01, 0x01}});
  for (std::size_t i = 0; i + 4 <= deep.size() - 3; i += 4) {
    const std::size_t rest = deep.size() - i - 4;
    deep[i + 2] = static_cast<uint8_t>(rest >> 8);
    deep[i + 3] = static_cast<uint8_t>(rest);
  }
  const Case cases[] = {
      {"truncated", Bytes(good.begin(), good.end() - 3), "sysName.0=agent\r\nsysLocation.0=r"},
      {"length past its end", lengthPast, "sysName.0=agent\r\nsysLocation.0=room"},
      {"nested too deep", deep, ""},
      {"a child's header crosses its parent's end", Bytes{0x30, 0x01, 0x04, 0x05, 'a', 'b', 'c', 'd', 'e'}, ""},
  };
  for (const auto& c : cases) {
    const SnmpFormatted f = FormatSnmpMessage(c.reply, &TestMib());
    EXPECT_EQ(f.text.substr(0, c.prefix.size()), c.prefix) << c.description;
    EXPECT_FALSE(f.problem.empty()) << c.description;
    EXPECT_NE(SnmpProblemLine(f).find("malformed reply"), std::string::npos) << c.description;
    SnmpReply parsed;
    std::string problem;
    EXPECT_FALSE(ParseSnmpReply(c.reply, parsed, problem)) << c.description;
  }
}

TEST(SnmpCodec, LongRepliesAreReadWholeAndCutAtTheBound) {
  const std::string long1(3000, 'x');
  const SnmpFormatted whole = FormatSnmpMessage(Response({Binding("1.3.6.1.2.1.1.1.0", Str(long1))}), &TestMib());
  EXPECT_EQ(whole.text, "sysDescr.0=" + long1);
  const std::string huge(40000, 'y');
  const SnmpFormatted cut = FormatSnmpMessage(Response({Binding("1.3.6.1.2.1.1.1.0", Str(huge))}), &TestMib());
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(cut.text.size(), kSnmpMaxText);
  EXPECT_NE(SnmpProblemLine(cut).find("cut at 32768"), std::string::npos);
}

TEST(SnmpCodec, ParsesReplyHeaderAndBindings) {
  const Bytes reply = Response({Binding("1.3.6.1.2.1.1.5.0", Str("agent")), Binding("1.3.6.1.2.1.1.3.0", Tlv(0x43, {1}))}, 42, 2);
  SnmpReply parsed;
  std::string problem;
  ASSERT_TRUE(ParseSnmpReply(reply, parsed, problem)) << problem;
  EXPECT_EQ(parsed.version, 0);
  EXPECT_EQ(parsed.pdu, kPduResponse);
  EXPECT_EQ(parsed.requestId, 42u);
  EXPECT_EQ(parsed.errorStatus, 2u);
  ASSERT_EQ(parsed.bindings.size(), 2u);
  EXPECT_EQ(parsed.bindings[1].oid, "1.3.6.1.2.1.1.3.0");
  EXPECT_EQ(parsed.bindings[1].valueTag, kTagTimeTicks);
  EXPECT_EQ(FormatSnmpMessage(parsed.bindings[0].encoded, &TestMib()).text, "sysName.0=agent");
}

TEST(SnmpCodec, IdentifierOrder) {
  EXPECT_LT(CompareOids("1.3.6.1.2.1.2.2.1.1.2", "1.3.6.1.2.1.2.2.1.1.10"), 0);
  EXPECT_GT(CompareOids("1.3.6.1.2.1.2.2.1.2", "1.3.6.1.2.1.2.2.1.1.10"), 0);
  EXPECT_EQ(CompareOids("1.3.6", "1.3.6"), 0);
  EXPECT_LT(CompareOids("1.3.6", "1.3.6.0"), 0);
  EXPECT_TRUE(OidInSubtree("1.3.6.1.2.1.2.2.1.1.1", "1.3.6.1.2.1.2.2"));
  EXPECT_FALSE(OidInSubtree("1.3.6.1.2.1.2.20", "1.3.6.1.2.1.2.2"));  // a textual prefix is not a subtree
  EXPECT_TRUE(OidInSubtree("1.3.6.1.2.1.2.2", "1.3.6.1.2.1.2.2"));
}

}  // namespace
}  // namespace tralbex
