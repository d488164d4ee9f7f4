#include "net/ber.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tralbex {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BerReader, ReadsElementsAndLengthForms) {
  struct Case {
    const char* what;
    Bytes in;
    uint8_t tag;
    std::size_t valueSize;
  } cases[] = {
      {"short length", {0x04, 0x02, 'h', 'i'}, 0x04, 2},
      {"long form, one octet", {0x04, 0x81, 0x02, 'h', 'i'}, 0x04, 2},
      {"long form, four octets", {0x04, 0x84, 0, 0, 0, 0x02, 'h', 'i'}, 0x04, 2},
      {"empty", {0x05, 0x00}, 0x05, 0},
      {"context constructed", {0xA1, 0x03, 0x02, 0x01, 0x07}, 0xA1, 3},
  };
  for (const auto& c : cases) {
    BerReader reader(c.in);
    BerTlv tlv;
    ASSERT_TRUE(reader.Next(tlv)) << c.what;
    EXPECT_EQ(tlv.tag, c.tag) << c.what;
    EXPECT_EQ(tlv.value.size(), c.valueSize) << c.what;
    EXPECT_EQ(tlv.whole.size(), c.in.size()) << c.what;
    EXPECT_TRUE(reader.AtEnd()) << c.what;
  }
}

TEST(BerReader, RefusesBadInputWithoutMoving) {
  struct Case {
    const char* what;
    Bytes in;
    BerError error;
  } cases[] = {
      {"indefinite length", {0x30, 0x80, 0x02, 0x01, 0x01, 0x00, 0x00}, BerError::kIndefiniteLength},
      {"five length octets", {0x04, 0x85, 0, 0, 0, 0, 1, 'x'}, BerError::kBadLength},
      {"reserved 0xFF length", {0x04, 0xFF}, BerError::kBadLength},
      {"length past the end", {0x04, 0x05, 'a', 'b'}, BerError::kTruncated},
      {"length near 2^32", {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, BerError::kTruncated},
      {"length octets cut off", {0x04, 0x82, 0x01}, BerError::kTruncated},
      {"tag alone", {0x04}, BerError::kTruncated},
      {"multi-octet tag", {0x1F, 0x81, 0x01, 0x00}, BerError::kHighTagNumber},
  };
  for (const auto& c : cases) {
    BerReader reader(c.in);
    BerTlv tlv;
    EXPECT_FALSE(reader.Next(tlv)) << c.what;
    EXPECT_EQ(reader.Error(), c.error) << c.what;
    EXPECT_EQ(reader.Offset(), 0u) << c.what;
  }
}

TEST(BerReader, NestingIsBounded) {
  // 40 nested SEQUENCEs walked with a bound of 16: the 17th Enter is refused.
  Bytes in;
  for (int i = 0; i < 40; ++i) {
    in.push_back(0x30);
    in.push_back(static_cast<uint8_t>(2 * (39 - i)));
  }
  BerReader reader(in);
  int levels = 0;
  BerReader current = reader;
  while (true) {
    BerTlv tlv;
    if (!current.Next(tlv)) break;
    BerReader inner;
    if (!current.Enter(tlv, inner)) {
      EXPECT_EQ(current.Error(), BerError::kTooDeep);
      break;
    }
    current = inner;
    ++levels;
  }
  EXPECT_EQ(levels, kBerDefaultMaxDepth);
}

TEST(BerReader, TypedReads) {
  const Bytes in = {0x02, 0x02, 0xFF, 0x38,              // INTEGER -200
                    0x0A, 0x01, 0x03,                    // ENUMERATED 3
                    0x01, 0x01, 0xFF,                    // BOOLEAN true
                    0x04, 0x03, 'a', 'b', 'c',           // OCTET STRING
                    0x05, 0x00,                          // NULL
                    0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00,  // 1.3.6.1.2.1.1.3.0
                    0x43, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,                    // [APPLICATION 3] 2^32-1
                    0x30, 0x03, 0x02, 0x01, 0x09};
  BerReader reader(in);
  int64_t integer = 0, enumerated = 0;
  bool boolean = false;
  std::string text;
  std::vector<uint32_t> oid;
  uint64_t ticks = 0;
  ASSERT_TRUE(reader.ReadInteger(integer));
  EXPECT_EQ(integer, -200);
  ASSERT_TRUE(reader.ReadEnumerated(enumerated));
  EXPECT_EQ(enumerated, 3);
  ASSERT_TRUE(reader.ReadBoolean(boolean));
  EXPECT_TRUE(boolean);
  EXPECT_FALSE(reader.ReadNull()) << "an OCTET STRING is next";
  EXPECT_EQ(reader.Error(), BerError::kUnexpectedTag);
  ASSERT_TRUE(reader.ReadOctetString(text));
  EXPECT_EQ(text, "abc");
  ASSERT_TRUE(reader.ReadNull());
  ASSERT_TRUE(reader.ReadObjectIdentifier(oid));
  EXPECT_EQ(oid, (std::vector<uint32_t>{1, 3, 6, 1, 2, 1, 1, 3, 0}));
  ASSERT_TRUE(reader.ReadUnsigned(ticks, BerApplicationTag(3, false)));
  EXPECT_EQ(ticks, 0xFFFFFFFFu);
  BerReader inner;
  ASSERT_TRUE(reader.ReadConstructed(kBerSequence, inner));
  ASSERT_TRUE(inner.ReadInteger(integer));
  EXPECT_EQ(integer, 9);
  EXPECT_TRUE(inner.AtEnd());
  EXPECT_TRUE(reader.AtEnd());
}

TEST(BerReader, BadValuesRefused) {
  struct Case {
    const char* what;
    Bytes in;
  } cases[] = {
      {"empty INTEGER", {0x02, 0x00}},
      {"nine-octet INTEGER", {0x02, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"NULL with content", {0x05, 0x01, 0x00}},
      {"BOOLEAN of two octets", {0x01, 0x02, 0x00, 0x00}},
      {"OID ends inside an arc", {0x06, 0x02, 0x2B, 0x86}},
      {"OID arc with a leading zero group", {0x06, 0x03, 0x2B, 0x80, 0x01}},
      {"empty OID", {0x06, 0x00}},
  };
  for (const auto& c : cases) {
    BerReader reader(c.in);
    int64_t integer;
    bool boolean;
    std::vector<uint32_t> oid;
    bool ok = true;
    switch (c.in[0]) {
      case 0x02: ok = reader.ReadInteger(integer); break;
      case 0x05: ok = reader.ReadNull(); break;
      case 0x01: ok = reader.ReadBoolean(boolean); break;
      case 0x06: ok = reader.ReadObjectIdentifier(oid); break;
    }
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(reader.Error(), BerError::kBadValue) << c.what;
    EXPECT_EQ(reader.Offset(), 0u) << c.what;
  }
}

TEST(BerWriter, PrimitivesAndShortestLengths) {
  struct Case {
    const char* what;
    std::function<bool(BerWriter&)> write;
    Bytes want;
  } cases[] = {
      {"INTEGER 0", [](BerWriter& w) { return w.Integer(0); }, {0x02, 0x01, 0x00}},
      {"INTEGER 127", [](BerWriter& w) { return w.Integer(127); }, {0x02, 0x01, 0x7F}},
      {"INTEGER 128", [](BerWriter& w) { return w.Integer(128); }, {0x02, 0x02, 0x00, 0x80}},
      {"INTEGER -129", [](BerWriter& w) { return w.Integer(-129); }, {0x02, 0x02, 0xFF, 0x7F}},
      {"Unsigned 2^32-1 as Gauge", [](BerWriter& w) { return w.Unsigned(0xFFFFFFFFu, 0x42); },
       {0x42, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"ENUMERATED 10", [](BerWriter& w) { return w.Enumerated(10); }, {0x0A, 0x01, 0x0A}},
      {"BOOLEAN true", [](BerWriter& w) { return w.Boolean(true); }, {0x01, 0x01, 0xFF}},
      {"NULL", [](BerWriter& w) { return w.Null(); }, {0x05, 0x00}},
      {"context [0] NULL", [](BerWriter& w) { return w.Null(BerContextTag(0, false)); }, {0x80, 0x00}},
      {"OID 1.3.6.1.4.1.311", [](BerWriter& w) {
         const uint32_t arcs[] = {1, 3, 6, 1, 4, 1, 311};
         return w.ObjectIdentifier(arcs);
       }, {0x06, 0x07, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37}},
      {"OID 2.999", [](BerWriter& w) {
         const uint32_t arcs[] = {2, 999};
         return w.ObjectIdentifier(arcs);
       }, {0x06, 0x02, 0x88, 0x37}},
  };
  for (auto& c : cases) {
    BerWriter w;
    ASSERT_TRUE(c.write(w)) << c.what;
    EXPECT_EQ(w.Bytes(), c.want) << c.what;
    BerReader back(w.Bytes());
    BerTlv tlv;
    EXPECT_TRUE(back.Next(tlv) && back.AtEnd()) << c.what;
  }
}

TEST(BerWriter, NestedLengthsInBothForms) {
  const std::string long200(200, 'x');
  for (auto form : {BerWriter::LengthForm::kShortest, BerWriter::LengthForm::kFixedFourOctets}) {
    BerWriter w(form);
    ASSERT_TRUE(w.Begin(kBerSequence));
    ASSERT_TRUE(w.Integer(1));
    ASSERT_TRUE(w.Begin(BerApplicationTag(3, true)));
    ASSERT_TRUE(w.OctetString(long200));
    ASSERT_TRUE(w.End());
    ASSERT_TRUE(w.End());
    EXPECT_EQ(w.OpenCount(), 0);
    const Bytes& out = w.Bytes();
    if (form == BerWriter::LengthForm::kShortest) {
      // 04 81 C8 + 200 = 203; 63 81 CB + 203 = 206; 02 01 01 + 206 = 209; 30 81 D1.
      ASSERT_EQ(out.size(), 212u);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), (Bytes{0x30, 0x81, 0xD1, 0x02, 0x01, 0x01, 0x63, 0x81, 0xCB}));
    } else {
      ASSERT_EQ(out.size(), 6u + 3u + 6u + 203u);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{0x30, 0x84, 0, 0, 0, 3 + 6 + 203}));
    }
    // Reads back to the same string.
    BerReader reader(out), message, op;
    int64_t id = 0;
    std::string text;
    ASSERT_TRUE(reader.ReadConstructed(kBerSequence, message));
    ASSERT_TRUE(message.ReadInteger(id));
    ASSERT_TRUE(message.ReadConstructed(BerApplicationTag(3, true), op));
    ASSERT_TRUE(op.ReadOctetString(text));
    EXPECT_EQ(text, long200);
  }
}

TEST(BerWriter, RefusesWhatItCannotWrite) {
  BerWriter w;
  EXPECT_FALSE(w.End()) << "nothing open";
  const uint32_t badFirst[] = {3, 1};
  EXPECT_FALSE(BerWriter().ObjectIdentifier(badFirst));
  const uint32_t badSecond[] = {1, 40};
  EXPECT_FALSE(BerWriter().ObjectIdentifier(badSecond));
  BerWriter small(BerWriter::LengthForm::kShortest, 16);
  EXPECT_FALSE(small.OctetString(std::string(20, 'a')));
  EXPECT_FALSE(small.Ok());
  EXPECT_FALSE(small.Null()) << "stays failed";
}

}  // namespace
}  // namespace tralbex
