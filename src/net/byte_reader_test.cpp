#include "net/byte_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tralbex {
namespace {

TEST(ByteReader, ReadsInNetworkOrder) {
  const std::array<uint8_t, 11> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 'a', 'b', 'c', 0xFF};
  ByteReader r(bytes);
  uint8_t b = 0;
  uint16_t s = 0;
  uint32_t l = 0;
  ASSERT_TRUE(r.ReadU8(b));
  EXPECT_EQ(b, 0x01);
  ASSERT_TRUE(r.ReadU16(s));
  EXPECT_EQ(s, 0x0203);
  ASSERT_TRUE(r.ReadU32(l));
  EXPECT_EQ(l, 0x04050607u);
  std::string text = "x";
  ASSERT_TRUE(r.ReadString(3, text));
  EXPECT_EQ(text, "xabc");
  EXPECT_EQ(r.Position(), 10u);
  EXPECT_EQ(r.Remaining(), 1u);
  ASSERT_TRUE(r.PeekU8(b));
  EXPECT_EQ(b, 0xFF);
  EXPECT_EQ(r.Position(), 10u);
  ASSERT_TRUE(r.ReadU8(b));
  EXPECT_TRUE(r.Empty());
  EXPECT_FALSE(r.ReadU8(b));
}

// Every read that does not fit fails, stores nothing and leaves the cursor in place.
TEST(ByteReader, ShortReadsDoNotMove) {
  struct Case {
    const char* what;
    std::size_t size;  // bytes available, all 0xAB
    bool (*read)(ByteReader&);
  } cases[] = {
      {"u8 of nothing", 0, [](ByteReader& r) { uint8_t v = 7; return r.ReadU8(v) || v != 7; }},
      {"u16 of one byte", 1, [](ByteReader& r) { uint16_t v = 7; return r.ReadU16(v) || v != 7; }},
      {"u32 of three bytes", 3, [](ByteReader& r) { uint32_t v = 7; return r.ReadU32(v) || v != 7; }},
      {"bytes past the end", 4,
       [](ByteReader& r) {
         std::span<const uint8_t> v;
         return r.ReadBytes(5, v) || !v.empty();
       }},
      {"string past the end", 2,
       [](ByteReader& r) {
         std::string v = "k";
         return r.ReadString(3, v) || v != "k";
       }},
      {"sub past the end", 2,
       [](ByteReader& r) {
         ByteReader v;
         return r.ReadSub(3, v);
       }},
      {"skip past the end", 2, [](ByteReader& r) { return r.Skip(3); }},
      {"huge skip", 2, [](ByteReader& r) { return r.Skip(SIZE_MAX); }},
      {"seek past the end", 2, [](ByteReader& r) { return r.Seek(r.Data().size() + 1); }},
      {"peek of nothing", 0, [](ByteReader& r) { uint8_t v = 7; return r.PeekU8(v) || v != 7; }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(c.size + 1, 0xAB);
    ByteReader r(bytes);
    ASSERT_TRUE(r.Skip(1));  // start inside the data, so "did not move" is not "still at zero"
    EXPECT_FALSE(c.read(r)) << c.what;
    EXPECT_EQ(r.Position(), 1u) << c.what;
    EXPECT_EQ(r.Remaining(), c.size) << c.what;
  }
}

TEST(ByteReader, SubReaderIsBoundedAndSeekReachesTheEnd) {
  const std::array<uint8_t, 6> bytes = {0, 3, 'a', 'b', 'c', 9};
  ByteReader r(bytes);
  uint16_t length = 0;
  ASSERT_TRUE(r.ReadU16(length));
  ByteReader sub;
  ASSERT_TRUE(r.ReadSub(length, sub));
  EXPECT_EQ(sub.Remaining(), 3u);
  uint32_t v = 0;
  EXPECT_FALSE(sub.ReadU32(v));  // the outer byte 9 is not reachable from the sub-reader
  EXPECT_EQ(r.Position(), 5u);
  EXPECT_EQ(r.Rest().size(), 1u);
  ASSERT_TRUE(r.Seek(6));
  EXPECT_TRUE(r.Empty());
  ASSERT_TRUE(r.Seek(0));
  std::span<const uint8_t> all;
  ASSERT_TRUE(r.ReadBytes(6, all));
  EXPECT_EQ(all.data(), bytes.data());
}

}  // namespace
}  // namespace tralbex
