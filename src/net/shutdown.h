// The process-wide shutdown signal. Nothing signals it while the program runs; waiters use one-second
// waits so that a time-out (go on) can be told from the end of the program (stop at once).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tralbex {

class ShutdownEvent {
 public:
  enum class Wait { TimedOut, Signalled };
  // Waits at most `timeout`; Signalled once Signal() has been called (it stays signalled).
  Wait WaitFor(std::chrono::milliseconds timeout);
  void Signal();
  // Back to non-signalled (tests that run several "processes" in one).
  void Reset();
  bool Signalled() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

extern ShutdownEvent gShutdownEvent;

}  // namespace tralbex
