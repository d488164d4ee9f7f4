#include "net/timing.h"

#include <gtest/gtest.h>

#include <thread>

namespace tralbex {
namespace {

TEST(Stopwatch, TwoWatchesKeepTheirOwnStart) {
  Stopwatch first;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Stopwatch second;  // starting another must not restart the first
  EXPECT_GE(first.Millis(), 30u);
  EXPECT_LT(second.Millis(), 30u);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  first.Restart();
  EXPECT_LT(first.Micros(), second.Micros());
}

}  // namespace
}  // namespace tralbex
