#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ldap/ldap_message.h"

namespace tralbex {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encoded(const CMsgBase& m) { return Bytes(m.EncodedData(), m.EncodedData() + m.EncodedLength()); }

Bytes Header(uint8_t tag, uint32_t length) {
  return {tag, 0x84, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
}

// Records every element the decoder reports, as "kind(value)@depth,index".
class Recorder : public CMsgBase {
 public:
  std::vector<std::string> seen;
  bool VisitPrimitive(uint8_t type, std::span<const uint8_t> bytes, bool context, int index, int depth) override {
    if (Decoding()) seen.push_back("prim" + std::to_string(type) + ":" + std::to_string(bytes.size()) +
                                   (context ? "c" : "") + "@" + std::to_string(depth) + "," + std::to_string(index));
    return CMsgBase::VisitPrimitive(type, bytes, context, index, depth);
  }
  bool VisitOctetString(std::string_view text, bool context, int index, int depth) override {
    if (Decoding())
      seen.push_back("str(" + std::string(text) + ")@" + std::to_string(depth) + "," + std::to_string(index));
    return CMsgBase::VisitOctetString(text, context, index, depth);
  }
  bool VisitInteger(int32_t value, bool context, int index, int depth) override {
    if (Decoding())
      seen.push_back("int(" + std::to_string(value) + ")" + (context ? "c" : "") + "@" + std::to_string(depth) + "," +
                     std::to_string(index));
    return CMsgBase::VisitInteger(value, context, index, depth);
  }
  bool VisitEnumerated(int32_t value, bool context, int index, int depth) override {
    if (Decoding()) seen.push_back("enum(" + std::to_string(value) + ")@" + std::to_string(depth) + "," + std::to_string(index));
    return CMsgBase::VisitEnumerated(value, context, index, depth);
  }
  bool VisitBoolean(int32_t value, bool context, int index, int depth) override {
    if (Decoding()) seen.push_back("bool(" + std::to_string(value) + ")@" + std::to_string(depth) + "," + std::to_string(index));
    return CMsgBase::VisitBoolean(value, context, index, depth);
  }
  bool VisitSequence(std::span<const uint8_t> content, bool stopAtOp, int index, int depth) override {
    if (Decoding()) seen.push_back("seq:" + std::to_string(content.size()) + "@" + std::to_string(depth) + "," + std::to_string(index));
    return CMsgBase::VisitSequence(content, stopAtOp, index, depth);
  }
};

// --- encoding ---------------------------------------------------------------------------------------

TEST(BerEncode, PrimitiveForms) {
  struct Case {
    const char* what;
    std::function<bool(CMsgBase&)> write;
    Bytes content;  // what follows the open SEQUENCE header
  };
  const std::string s125(125, 'a'), s126(126, 'b'), s127(127, 'c');
  Case cases[] = {
      {"125-octet string: short form", [&](CMsgBase& m) { return m.VisitOctetString(s125, false, 0, 0); }, {}},
      {"126-octet string: long form already", [&](CMsgBase& m) { return m.VisitOctetString(s126, false, 0, 0); }, {}},
      {"127-octet string: long form", [&](CMsgBase& m) { return m.VisitOctetString(s127, false, 0, 0); }, {}},
      {"INTEGER 100", [](CMsgBase& m) { return m.VisitInteger(100, false, 0, 0); }, {0x02, 0x01, 0x64}},
      {"ENUMERATED 2", [](CMsgBase& m) { return m.VisitEnumerated(2, false, 0, 0); }, {0x0A, 0x01, 0x02}},
      {"BOOLEAN false", [](CMsgBase& m) { return m.VisitBoolean(0, false, 0, 0); }, {0x01, 0x01, 0x00}},
      {"INTEGER 127 still one octet", [](CMsgBase& m) { return m.VisitInteger(127, false, 0, 0); }, {0x02, 0x01, 0x7F}},
      {"INTEGER 128 keeps its value", [](CMsgBase& m) { return m.VisitInteger(128, false, 0, 0); }, {0x02, 0x02, 0x00, 0x80}},
      {"INTEGER 300", [](CMsgBase& m) { return m.VisitInteger(300, false, 0, 0); }, {0x02, 0x02, 0x01, 0x2C}},
      {"INTEGER -1", [](CMsgBase& m) { return m.VisitInteger(-1, false, 0, 0); }, {0x02, 0x01, 0xFF}},
      {"empty string", [](CMsgBase& m) { return m.VisitOctetString("", false, 0, 0); }, {0x04, 0x00}},
      {"context [1] primitive", [](CMsgBase& m) {
         const uint8_t v[] = {'x'};
         return m.VisitPrimitive(0x81, v, false, 0, 0);
       }, {0x81, 0x01, 'x'}},
  };
  cases[0].content = Bytes{0x04, 0x7D};
  for (char ch : s125) cases[0].content.push_back(static_cast<uint8_t>(ch));
  cases[1].content = Bytes{0x04, 0x84, 0x00, 0x00, 0x00, 0x7E};
  for (char ch : s126) cases[1].content.push_back(static_cast<uint8_t>(ch));
  cases[2].content = Bytes{0x04, 0x84, 0x00, 0x00, 0x00, 0x7F};
  for (char ch : s127) cases[2].content.push_back(static_cast<uint8_t>(ch));
  for (auto& c : cases) {
    CMsgBase m;
    m.Reset();
    ASSERT_TRUE(m.BeginConstructed(0x30)) << c.what;
    ASSERT_TRUE(c.write(m)) << c.what;
    ASSERT_TRUE(m.EndConstructed()) << c.what;
    Bytes want = Header(0x30, static_cast<uint32_t>(c.content.size()));
    for (auto byte : c.content) want.push_back(static_cast<uint8_t>(byte));
    EXPECT_EQ(Encoded(m), want) << c.what;
  }
}

TEST(BerEncode, EmptySequence) {
  CMsgBase m;
  m.Reset();
  ASSERT_TRUE(m.BeginConstructed(0x30));
  ASSERT_TRUE(m.EndConstructed());
  EXPECT_EQ(Encoded(m), Header(0x30, 0));
  EXPECT_EQ(m.Capacity(), kEncodeGrowStep);
}

TEST(BerEncode, NestedLengthsPatched) {
  CMsgBase m;
  m.Reset();
  ASSERT_TRUE(m.BeginConstructed(0x30));
  ASSERT_TRUE(m.BeginConstructed(0x63));
  ASSERT_TRUE(m.VisitOctetString("abc", false, 0, 0));
  ASSERT_TRUE(m.EndConstructed());
  ASSERT_TRUE(m.EndConstructed());
  Bytes want = Header(0x30, 0x0B);
  for (uint8_t b : Header(0x63, 0x05)) want.push_back(b);
  for (uint8_t b : Bytes{0x04, 0x03, 'a', 'b', 'c'}) want.push_back(b);
  EXPECT_EQ(Encoded(m), want);
}

TEST(BerEncode, BufferGrowsInStepsAndKeepsOffsets) {
  CMsgBase m;
  m.Reset();
  ASSERT_TRUE(m.BeginConstructed(0x30));
  ASSERT_TRUE(m.BeginConstructed(0x31));
  const std::string big(10000, 'z');
  ASSERT_TRUE(m.VisitOctetString(big, false, 0, 0));
  EXPECT_EQ(m.Capacity(), 3 * kEncodeGrowStep);  // 8192, then 8192 + (10006 / 8192 + 1) * 8192
  ASSERT_TRUE(m.EndConstructed());
  ASSERT_TRUE(m.EndConstructed());
  const Bytes out = Encoded(m);
  ASSERT_EQ(out.size(), 6u + 6u + 6u + 10000u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), Header(0x30, 6 + 6 + 10000));
  EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 12), Header(0x31, 6 + 10000));
}

TEST(BerEncode, RefusedWithoutOpenElement) {
  CMsgBase m;
  m.Reset();
  EXPECT_FALSE(m.VisitInteger(1, false, 0, 0));
  EXPECT_FALSE(m.EndConstructed());
  EXPECT_FALSE(m.VisitSequence({}, false, 0, 0)) << "constructed elements are written with BeginConstructed";
  EXPECT_EQ(m.EncodedLength(), 0);
}

// --- decoding ---------------------------------------------------------------------------------------

TEST(BerDecode, Integers) {
  struct Case {
    const char* what;
    Bytes body;  // one element after a message ID
    int32_t value;
  } cases[] = {
      {"02 01 FF is -1", {0x02, 0x01, 0xFF}, -1},
      {"02 02 00 FF is 255", {0x02, 0x02, 0x00, 0xFF}, 255},
      {"only the last four of five octets count", {0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x02}, 2},
      {"three octets sign-extended", {0x02, 0x03, 0xFF, 0xFF, 0x00}, -256},
      {"four octets", {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}, INT32_MIN},
      {"long-form length 81 01", {0x02, 0x81, 0x01, 0x05}, 5},
      {"nine octets keep the last four", {0x02, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x07}, 7},
      {"empty integer is 0", {0x02, 0x00}, 0},
  };
  for (const auto& c : cases) {
    Bytes in = {0x02, 0x01, 0x05};  // message ID 5
    for (auto byte : c.body) in.push_back(static_cast<uint8_t>(byte));
    Recorder r;
    ASSERT_TRUE(r.Decode(in, false, 1)) << c.what;  // as the content of the envelope
    EXPECT_EQ(r.MessageId(), 5) << c.what;
    ASSERT_EQ(r.seen.size(), 1u) << c.what;
    EXPECT_EQ(r.seen[0], "int(" + std::to_string(c.value) + ")@2,2") << c.what;
  }
}

TEST(BerDecode, LengthForms) {
  // A length written 81 05 is 5.
  Recorder r;
  Bytes in = {0x30, 0x0A, 0x02, 0x01, 0x01, 0x04, 0x81, 0x05, 'h', 'e', 'l', 'l', 'o'};
  in[1] = static_cast<uint8_t>(in.size() - 2);
  ASSERT_TRUE(r.Decode(in, false, 0));
  EXPECT_EQ(r.seen, (std::vector<std::string>{"seq:11@1,0", "str(hello)@2,2"}));

  // The indefinite form (0x80) is refused, and the reason is kept for the error line.
  Recorder indefinite;
  Bytes bad = {0x30, 0x07, 0x02, 0x01, 0x01, 0x04, 0x80, 0x00, 0x00};
  EXPECT_FALSE(indefinite.Decode(bad, false, 0));
  EXPECT_EQ(indefinite.DecodeError(), BerError::kIndefiniteLength);
}

TEST(BerDecode, OperationFromApplicationTag) {
  struct Case {
    const char* what;
    Bytes in;
    int operation;
    int32_t id;
    std::vector<std::string> seen;
  } cases[] = {
      {"0x64 after the ID is operation 4, walked as a SEQUENCE",
       {0x30, 0x0A, 0x02, 0x01, 0x07, 0x64, 0x05, 0x04, 0x03, 'd', 'n', '1'}, 4, 7,
       {"seq:10@1,0", "seq:5@2,2", "str(dn1)@3,1"}},
      {"0x78 (application 24) is operation 20, reported raw",
       {0x30, 0x07, 0x02, 0x01, 0x02, 0x78, 0x02, 0xAB, 0xCD}, 20, 2,
       {"seq:7@1,0", "prim120:2@2,3"}},
      {"unbind 42 00 is read as NULL and counted twice",
       {0x30, 0x05, 0x02, 0x01, 0x03, 0x42, 0x00}, 2, 3, {"seq:5@1,0", "prim5:0@2,3"}},
      {"not application class: the operation stays 20",
       {0x30, 0x06, 0x02, 0x01, 0x01, 0x04, 0x01, 'x'}, 20, 1, {"seq:6@1,0", "str(x)@2,2"}},
      {"first element not an INTEGER: no message ID",
       {0x30, 0x03, 0x04, 0x01, 'x'}, 20, 0, {"seq:3@1,0", "str(x)@2,1"}},
      {"0x80 first on its level is a context primitive",
       {0x30, 0x03, 0x80, 0x01, 'x'}, 20, 0, {"seq:3@1,0", "prim128:1c@2,1"}},
      {"0x80 after an INTEGER is read as an INTEGER",
       {0x30, 0x09, 0x02, 0x01, 0x01, 0x02, 0x01, 0x09, 0x80, 0x01, 0x04}, 20, 1,
       {"seq:9@1,0", "int(9)@2,2", "int(4)c@2,3"}},
  };
  for (const auto& c : cases) {
    Recorder r;
    ASSERT_TRUE(r.Decode(c.in, false, 0)) << c.what;
    EXPECT_EQ(r.Operation(), c.operation) << c.what;
    EXPECT_EQ(r.MessageId(), c.id) << c.what;
    EXPECT_EQ(r.seen, c.seen) << c.what;
  }
}

TEST(BerDecode, StopAtOperation) {
  Recorder r;
  const Bytes in = {0x30, 0x0A, 0x02, 0x01, 0x07, 0x64, 0x05, 0x04, 0x03, 'd', 'n', '1'};
  ASSERT_TRUE(r.Decode(in, true, 0));
  EXPECT_EQ(r.Operation(), 4);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"seq:10@1,0"}));
}

TEST(BerDecode, BadInputFailsCleanly) {
  struct Case {
    const char* what;
    Bytes in;
  } cases[] = {
      {"SEQUENCE claims more than remains", {0x30, 0x05, 0x02, 0x01, 0x01}},
      {"length near 2^31", {0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x02}},
      {"negative length", {0x30, 0x84, 0x80, 0x00, 0x00, 0x00}},
      {"length field of five octets", {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}},
      {"length octets cut off", {0x30, 0x82, 0x01}},
      {"tag without length", {0x30}},
      {"inner string past the end", {0x30, 0x04, 0x04, 0x7F, 'a', 'b'}},
      {"integer past the end", {0x30, 0x03, 0x02, 0x02, 0x01}},
  };
  for (const auto& c : cases) {
    Recorder r;
    EXPECT_FALSE(r.Decode(c.in, false, 0)) << c.what;
  }
}

TEST(BerDecode, DeepNestingRefusedNotFollowed) {
  // 5000 nested SEQUENCEs: far past any LDAP reply, refused at the depth bound.
  Bytes in;
  const int levels = 5000;
  for (int i = 0; i < levels; ++i) {
    in.push_back(0x30);
    in.push_back(0x84);
    const uint32_t inner = static_cast<uint32_t>((levels - 1 - i) * 6);
    in.push_back(uint8_t(inner >> 24));
    in.push_back(uint8_t(inner >> 16));
    in.push_back(uint8_t(inner >> 8));
    in.push_back(uint8_t(inner));
  }
  CMsgBase m;
  EXPECT_FALSE(m.Decode(in, false, 0));

  // Nesting within the bound is walked.
  Bytes shallow = {0x30, 0x04, 0x30, 0x02, 0x30, 0x00};
  EXPECT_TRUE(m.Decode(shallow, false, 0));
}

TEST(BerDecode, FailingVisitorFailsEveryLevel) {
  class Refuser : public CMsgBase {
   public:
    bool VisitOctetString(std::string_view, bool, int, int) override { return !Decoding(); }
  } r;
  const Bytes in = {0x30, 0x09, 0x02, 0x01, 0x01, 0x64, 0x04, 0x30, 0x02, 0x04, 0x00};
  EXPECT_FALSE(r.Decode(in, false, 0));
}

TEST(BerRoundTrip, EncodedMessageDecodesBack) {
  CMsgSearchRequest request(9, "Smith", "sn", "is", "o=x");
  ASSERT_TRUE(request.Encode());
  Recorder r;
  ASSERT_TRUE(r.Decode(request.Encoded(), false, 0));
  EXPECT_EQ(r.MessageId(), 9);
  EXPECT_EQ(r.Operation(), kOpSearchRequest);
  ASSERT_GE(r.seen.size(), 9u);
  EXPECT_EQ(r.seen[2], "str(o=x)@3,1");
  EXPECT_EQ(r.seen[3], "enum(2)@3,2");
  EXPECT_EQ(r.seen[5], "int(100)@3,4");
  EXPECT_EQ(r.seen[6], "int(60)@3,5");
  EXPECT_EQ(r.seen[7], "bool(0)@3,6");
}

}  // namespace
}  // namespace tralbex
