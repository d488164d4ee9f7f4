// Runs a call that cannot be interrupted (the system's resolver, which has no time-out of ours and can
// be held for many seconds by a silent name server) on a helper thread, and waits for it in short slices
// so that a stop request ends the wait at once. On a stop the helper finishes alone and its answer is
// dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace tralbex {

// The value of `work`, or nothing when `stopping` said yes first. `stopping` is asked every `sliceMs`.
// Without a thread to spare, `work` runs on the calling thread.
template <typename T>
std::optional<T> AwaitUnlessStopped(std::function<T()> work, const std::function<bool()>& stopping,
                                    int sliceMs = 50) {
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::optional<T> value;
  };
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, work = std::move(work)] {
      T value = work();
      std::lock_guard lock(pending->mutex);
      pending->value = std::move(value);
      pending->finished = true;
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return work();
  }
  std::unique_lock lock(pending->mutex);
  while (!pending->finished) {
    if (stopping && stopping()) return std::nullopt;
    pending->done.wait_for(lock, std::chrono::milliseconds(sliceMs));
  }
  return std::move(pending->value);
}

}  // namespace tralbex
