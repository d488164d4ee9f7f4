#include "icmp/trace_texts.h"

#include <gtest/gtest.h>

namespace tralbex {
namespace {

TEST(IcmpStatusText, KnownAndUnknownStatuses) {
  struct Case {
    int status;
    const char* text;
  } cases[] = {
      {0, ""},
      {11001, "buffer too small"},
      {11003, "Host Unreachable"},
      {11010, "Timed out"},  // small o, unlike the socket error table
      {11013, "TTL expired during transit"},
      {11018, "bad destination"},
      {11000, "return code 11000"},
      {11019, "return code 11019"},
      {10013, "return code 10013"},
      {-1, "return code 4294967295"},  // shown as an unsigned number
  };
  for (const auto& c : cases) EXPECT_EQ(IcmpStatusText(c.status), c.text) << c.status;
}

TEST(IcmpTypeName, TypesAndOutOfRange) {
  struct Case {
    int type;
    const char* name;
  } cases[] = {
      {0, "Echo Reply"}, {1, "ICMP 1"},     {3, "DestUnrchbl"}, {4, "SrcQnch"},        {8, "Echo"},
      {11, "Time Exceed"}, {12, "ParamPrblm"}, {14, "Timestamp reply"}, {16, "InfoRply"}, {17, "Out-of-range"},
      {-1, "Out-of-range"}, {255, "Out-of-range"},
  };
  for (const auto& c : cases) EXPECT_STREQ(IcmpTypeName(c.type), c.name) << c.type;
}

TEST(FormatLine, HopLinesKeepTheirColumns) {
  EXPECT_EQ(FormatLine(kTraceHopLine, 3u, "12", "-4.00", "10.0.0.1"), " 3\t12          \t-4.00       \t10.0.0.1\r\n");
  EXPECT_EQ(FormatLine(kTraceHopNoteLine, 12u, "1.00", "1.00", "192.168.100.200x", "r1.test"),
            "12\t1.00        \t1.00        \t192.168.100.200\tr1.test\r\n");
  EXPECT_EQ(FormatLine(kTraceStarLine, 2u, "Timed out"), " 2\t*\t*\tTimed out\r\n");
  EXPECT_EQ(FormatLine(kRawStarLine, 4u, ""), " 4      *      * ");
}

TEST(TraceDiffText, SignedLikeTheTimes) {
  struct Case {
    int64_t micros;
    const char* text;
  } cases[] = {
      {0, "0.00"},      {60, "0.06"},      {-250, "-0.25"},  {-4, "0.00"},  // rounds to nothing: no "-0.00"
      {-9994, "-9.99"}, {-12400, "-12"},   {253000, "253"},  {9996, "10"},
  };
  for (const auto& c : cases) EXPECT_EQ(TraceDiffText(c.micros), c.text) << c.micros;
}

}  // namespace
}  // namespace tralbex
