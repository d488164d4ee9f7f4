// Setting the computer's clock. Everything that sets the clock goes through a ClockSetter, so that the
// Time page, the clock-setting mode and tralbex-cli can be driven by tests with a recording fake: no test
// ever changes the clock of the machine it runs on.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "time/time_query.h"

namespace tralbex {

class ClockSetter {
 public:
  virtual ~ClockSetter() = default;
  // Sets the system clock to `secondsSince1970` plus `milliseconds` (UTC; 0 .. 999). Returns 0 when the
  // clock was set, else an error number: kErrAccess (10013) when this process lacks the privilege,
  // otherwise the Windows Sockets form of the failing call's errno. A failure changes nothing.
  virtual int SetClock(int64_t secondsSince1970, int milliseconds) = 0;
};

// The real clock: clock_settime(CLOCK_REALTIME). Without CAP_SYS_TIME in the effective set it does not
// try at all and answers kErrAccess.
class SystemClockSetter final : public ClockSetter {
 public:
  int SetClock(int64_t secondsSince1970, int milliseconds) override;
};

// Remembers what it was asked to set and answers with a chosen result (tests, and dry runs).
class RecordingClockSetter final : public ClockSetter {
 public:
  explicit RecordingClockSetter(int result = 0) : result_(result) {}
  int SetClock(int64_t secondsSince1970, int milliseconds) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(secondsSince1970);
    callsMs_.push_back(secondsSince1970 * 1000 + milliseconds);
    return result_;
  }
  // The whole seconds asked for, and the same with their milliseconds.
  std::vector<int64_t> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<int64_t> CallsMs() const {
    std::lock_guard lock(mutex_);
    return callsMs_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int64_t> calls_;
  std::vector<int64_t> callsMs_;
  int result_;
};

// The text that tells the user why the clock was not set: for kErrAccess "Setting the clock needs root
// or the CAP_SYS_TIME capability".
std::string ClockSetErrorText(int error);

// True when this process may set the clock (CAP_SYS_TIME in its effective set).
bool MaySetClock();

// The moment to give the clock for an answer, as whole seconds and milliseconds: the server's time
// plus `offsetMs`. An RFC 868 answer is whole seconds, so its milliseconds stay 0; an SNTP answer keeps
// its milliseconds and also the time that has passed on our clock since it arrived.
struct ClockTarget {
  int64_t seconds = 0;
  int milliseconds = 0;
};
ClockTarget ClockTargetOf(const TimeAnswer& answer, TimeProtocol protocol, int64_t offsetMs, int64_t nowMs);

}  // namespace tralbex
