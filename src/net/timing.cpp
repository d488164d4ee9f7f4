#include "net/timing.h"

#include <atomic>
#include <chrono>

namespace tralbex {

namespace {
using clock = std::chrono::steady_clock;
std::atomic<int64_t> gStopwatchStart{0};

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(clock::now().time_since_epoch()).count();
}
}  // namespace

uint32_t TickCount() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock::now().time_since_epoch()).count());
}

void StopwatchInit() { gStopwatchStart.store(0); }
void StopwatchStart() { gStopwatchStart.store(NowMicros()); }
uint32_t StopwatchMicros() { return static_cast<uint32_t>(NowMicros() - gStopwatchStart.load()); }

}  // namespace tralbex
