// Setting the computer's clock. Everything that sets the clock goes through a ClockSetter, so that the
// Time page, the clock-setting mode and tralbex-cli can be driven by tests with a recording fake: no test
// ever changes the clock of the machine it runs on.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tralbex {

class ClockSetter {
 public:
  virtual ~ClockSetter() = default;
  // Sets the system clock to `secondsSince1970` (UTC, whole seconds). Returns 0 when the clock was set,
  // else an error number: kErrAccess (10013) when this process lacks the privilege, otherwise the
  // Windows Sockets form of the failing call's errno. A failure changes nothing.
  virtual int SetClock(int64_t secondsSince1970) = 0;
};

// The real clock: clock_settime(CLOCK_REALTIME). Without CAP_SYS_TIME in the effective set it does not
// try at all and answers kErrAccess.
class SystemClockSetter final : public ClockSetter {
 public:
  int SetClock(int64_t secondsSince1970) override;
};

// Remembers what it was asked to set and answers with a chosen result (tests, and dry runs).
class RecordingClockSetter final : public ClockSetter {
 public:
  explicit RecordingClockSetter(int result = 0) : result_(result) {}
  int SetClock(int64_t secondsSince1970) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(secondsSince1970);
    return result_;
  }
  std::vector<int64_t> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int64_t> calls_;
  int result_;
};

// The text that tells the user why the clock was not set: for kErrAccess "Setting the clock needs root
// or the CAP_SYS_TIME capability".
std::string ClockSetErrorText(int error);

// True when this process may set the clock (CAP_SYS_TIME in its effective set).
bool MaySetClock();

}  // namespace tralbex
