// Millisecond tick counter and the microsecond stopwatch.
#pragma once

#include <chrono>
#include <cstdint>

namespace tralbex {

// Milliseconds of a monotonic clock, wrapping at 32 bits like the system tick count.
uint32_t TickCount();

// Measures elapsed time on the monotonic clock. A value: each worker keeps its own, so two
// measurements never share a start.
class Stopwatch {
 public:
  // Starts at construction.
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  void Restart() { start_ = std::chrono::steady_clock::now(); }
  // Time since construction or the last Restart.
  std::chrono::microseconds Elapsed() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
  }
  // The same as the low 32 bits of a microsecond count (wraps after about 71 minutes).
  uint32_t Micros() const { return static_cast<uint32_t>(Elapsed().count()); }
  uint64_t Millis() const { return static_cast<uint64_t>(Elapsed().count() / 1000); }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace tralbex
