#include "net/shutdown.h"

namespace tralbex {

ShutdownEvent gShutdownEvent;

ShutdownEvent::Wait ShutdownEvent::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (cv_.wait_for(lock, timeout, [this] { return signalled_; })) return Wait::Signalled;
  return Wait::TimedOut;
}

void ShutdownEvent::Signal() {
  {
    std::lock_guard lock(mutex_);
    signalled_ = true;
  }
  cv_.notify_all();
}

void ShutdownEvent::Reset() {
  std::lock_guard lock(mutex_);
  signalled_ = false;
}

bool ShutdownEvent::Signalled() const {
  std::lock_guard lock(mutex_);
  return signalled_;
}

}  // namespace tralbex
