#include "net/time_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tralbex {
namespace {

TEST(FormatMs, DecimalsBelowTenWholeFromTenUp) {
  const struct {
    double ms;
    const char* text;
  } cases[] = {
      {0.0, "0.00"},   {0.054, "0.05"}, {0.056, "0.06"}, {1.5, "1.50"},   {9.99, "9.99"},
      {9.996, "10"},   {10.0, "10"},    {10.4, "10"},    {10.6, "11"},    {253.2, "253"},
      {-1.0, "0.00"},  {1e9, "1000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMs(c.ms), c.text) << c.ms;
  EXPECT_EQ(FormatMicros(57), "0.06");
  EXPECT_EQ(FormatMicros(12345), "12");
}

TEST(RoundTripStats, MinMaxAverageAndDeviation) {
  EXPECT_EQ(ComputeRoundTripStats({}).count, 0u);
  const RoundTripStats s = ComputeRoundTripStats({1000, 2000, 3000, 6000});
  EXPECT_EQ(s.count, 4u);
  EXPECT_DOUBLE_EQ(s.minMs, 1.0);
  EXPECT_DOUBLE_EQ(s.maxMs, 6.0);
  EXPECT_DOUBLE_EQ(s.avgMs, 3.0);
  EXPECT_DOUBLE_EQ(s.mdevMs, std::sqrt(3.5));  // (4 + 1 + 0 + 9) / 4
  const RoundTripStats one = ComputeRoundTripStats({57});
  EXPECT_DOUBLE_EQ(one.mdevMs, 0.0);
  EXPECT_DOUBLE_EQ(one.avgMs, 0.057);
}

}  // namespace
}  // namespace tralbex
