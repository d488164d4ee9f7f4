// Test support: an echo service for the trace engine that answers from a script instead of the network.
#pragma once

#include <arpa/inet.h>

#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "icmp/trace_route.h"

namespace tralbex::testing {

// One scripted answer.
struct ScriptedAnswer {
  bool replied = true;
  int status = 0;
  const char* from = "0.0.0.0";
  long rtt = 0;            // ms
  uint64_t micros = 0;     // the round trip in microseconds when not 0, else rtt x 1000
};

class ScriptedTraceService final : public TraceEchoService {
 public:
  // script(ttl, n): the n-th echo (0-based) with that TTL; ttl 0 is the destination echo without options.
  std::function<ScriptedAnswer(int, int)> script;
  bool available = true;
  // What the engine sent; a page runs it on a worker thread, so read these once the run has ended.
  std::vector<TraceEchoOptions> sent;
  std::vector<std::size_t> dataSizes;
  std::vector<unsigned> timeouts;

  bool Available() override { return available; }
  bool Echo(uint32_t, std::span<const uint8_t> data, const TraceEchoOptions& options, unsigned timeoutMs,
            TraceReply& reply) override {
    ScriptedAnswer a;
    {
      std::lock_guard lock(mutex_);
      sent.push_back(options);
      dataSizes.push_back(data.size());
      timeouts.push_back(timeoutMs);
      a = script(options.ttl, calls_[options.ttl]++);
    }
    reply = TraceReply{};
    reply.status = a.status;
    reply.address = inet_addr(a.from);
    reply.rttMicros = a.micros ? a.micros : static_cast<uint64_t>(a.rtt) * 1000;
    reply.rtt = static_cast<long>(reply.rttMicros / 1000);
    if (a.replied && a.status == 0) reply.dataSize = static_cast<unsigned>(data.size());
    return a.replied;
  }

 private:
  std::mutex mutex_;
  std::map<int, int> calls_;
};

}  // namespace tralbex::testing
