// Millisecond tick counter and the microsecond stopwatch.
#pragma once

#include <cstdint>

namespace tralbex {

// Milliseconds of a monotonic clock, wrapping at 32 bits like the system tick count.
uint32_t TickCount();

// One stopwatch per process (the Throughput tool uses it, one worker at a time).
void StopwatchInit();
void StopwatchStart();
// Microseconds since StopwatchStart, as the low 32 bits of a 64-bit count.
uint32_t StopwatchMicros();

}  // namespace tralbex
