#include "time/time_value.h"

#include <gtest/gtest.h>

namespace tralbex {
namespace {

// 2036-02-07 06:28:16 UTC: the first moment whose RFC 868 count no longer fits 32 bits.
constexpr int64_t kWrap2036 = kEraSeconds - kSeconds1900To1970;

TEST(Rfc868Era, DecodesInTheEraNearestTheLocalClock) {
  struct Case {
    const char* what;
    int64_t server;  // the server's true time (Unix seconds)
    int64_t local;   // our clock
  } cases[] = {
      {"today, clocks agree", 1'797'552'000, 1'797'552'000},
      {"today, server 40 s behind", 1'797'551'960, 1'797'552'000},
      {"1970 itself", 0, 10},
      {"just before the wrap, both before", kWrap2036 - 5, kWrap2036 - 3},
      {"server before the wrap, clock after", kWrap2036 - 2, kWrap2036 + 2},
      {"server after the wrap, clock before", kWrap2036 + 2, kWrap2036 - 2},
      {"both after the wrap", kWrap2036 + 100, kWrap2036 + 90},
      {"a year after the wrap", kWrap2036 + 31'536'000, kWrap2036 + 31'536'000 + 7},
      {"server 50 years behind a clock after the wrap", kWrap2036 - 1'577'836'800, kWrap2036 + 1000},
  };
  for (const auto& c : cases) {
    uint32_t wire = static_cast<uint32_t>(c.server + kSeconds1900To1970);
    EXPECT_EQ(DecodeRfc868(wire, c.local), c.server) << c.what;
    EXPECT_EQ(UnwrapTimeValue(static_cast<uint32_t>(c.server), c.local), c.server) << c.what;
  }
  // The counts on both sides of the wrap itself.
  EXPECT_EQ(DecodeRfc868(0xFFFFFFFFu, kWrap2036), kWrap2036 - 1);
  EXPECT_EQ(DecodeRfc868(0x00000000u, kWrap2036), kWrap2036);
  EXPECT_EQ(DecodeRfc868(0x00000001u, kWrap2036 - 1), kWrap2036 + 1);
}

TEST(Offset, ListEntriesAndValues) {
  EXPECT_EQ(OffsetEntryText(0), "-1200");
  EXPECT_EQ(OffsetEntryText(11), "-100");
  EXPECT_EQ(OffsetEntryText(12), "0");
  EXPECT_EQ(OffsetEntryText(13), "+100");
  EXPECT_EQ(OffsetEntryText(24), "+1200");
  for (int i = 0; i < kOffsetEntries; ++i) EXPECT_EQ(OffsetEntryIndex(OffsetEntryValue(OffsetEntryText(i))), i);
  EXPECT_EQ(OffsetEntryIndex(-500), 7);
  EXPECT_EQ(OffsetEntryIndex(-99999), 0);
  EXPECT_EQ(OffsetEntryIndex(99999), 24);
}

TEST(Offset, TypedOffsets) {
  struct Valid {
    const char* text;
    int value;
  } valid[] = {{"0", 0}, {"100", 100}, {"+100", 100}, {"-130", -130}, {"-1200", -1200}, {"+1200", 1200}};
  for (const auto& c : valid) {
    int v = 12345;
    EXPECT_TRUE(ParseOffset(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  const char* invalid[] = {
      "",        // nothing
      "+",       // a sign alone
      "12ab",    // letters after digits
      "abc",     // letters only
      "99999",   // far outside the list
      "-99999",  // far outside the list
      "+1201",   // just outside
      "1 00",    // a blank inside
      "0x10",    // hex
  };
  for (const char* text : invalid) {
    int v = 7;
    EXPECT_FALSE(ParseOffset(text, v)) << text;
    EXPECT_EQ(v, 7) << text;
  }
}

}  // namespace
}  // namespace tralbex
