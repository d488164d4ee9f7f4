// A server loop of a test's own on a thread that lives inside a network namespace.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "netns.h"

namespace tralbex::testing {

// A loop on a thread inside a namespace until the object goes; `serve` returns soon after stop.
class NamespaceThread {
 public:
  NamespaceThread(const Netns& ns, std::function<void(const std::atomic<bool>&)> serve) {
    const std::string path = "/var/run/netns/" + ns.Name();
    thread_ = std::thread([this, path, serve = std::move(serve)] {
      int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
        if (fd >= 0) close(fd);
        return;
      }
      close(fd);
      serve(stop_);
    });
  }
  ~NamespaceThread() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tralbex::testing
