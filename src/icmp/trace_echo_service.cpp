// The echo-service engine's transport: the system ICMP datagram service.
#include <memory>

#include "icmp/icmp_service.h"
#include "icmp/trace_route.h"

namespace tralbex {

namespace {

TraceReply ToTraceReply(const EchoReply& echo, std::size_t dataSize) {
  TraceReply reply;
  reply.status = echo.status;
  reply.address = echo.from;
  reply.rtt = static_cast<long>(echo.rtt);
  reply.rttMicros = echo.rttMicros;
  if (echo.status == 0) reply.dataSize = static_cast<unsigned>(dataSize);
  return reply;
}

// Something answered: the destination, or a router with an ICMP error. A time-out, a socket error
// and a missing service are no reply.
bool Answered(int status) {
  return status == 0 || (status > kErrHostNotFound && status != kIcmpTimedOut && status <= kIcmpLastStatus);
}

EchoOptions ToEchoOptions(const TraceEchoOptions& options) {
  EchoOptions echoOptions;
  echoOptions.ttl = options.ttl;
  echoOptions.tos = options.tos;
  echoOptions.ipOptions = options.options;
  return echoOptions;
}

// Stateless: every echo on a socket of its own, so it may be shared by threads in any namespace.
class DatagramEchoService final : public TraceEchoService {
 public:
  bool Available() override { return IcmpServiceAvailable(); }

  bool Echo(uint32_t target, std::span<const uint8_t> data, const TraceEchoOptions& options, unsigned timeoutMs,
            TraceReply& reply) override {
    const EchoReply echo = IcmpServiceEcho(target, data, ToEchoOptions(options), timeoutMs);
    reply = ToTraceReply(echo, data.size());
    return Answered(echo.status);
  }
};

// One trace's service: all its echoes go through one socket.
class DatagramEchoSession final : public TraceEchoService {
 public:
  explicit DatagramEchoSession(const RunState* stop) : stop_(stop) {}
  bool Available() override { return socket_.Open(); }

  bool Echo(uint32_t target, std::span<const uint8_t> data, const TraceEchoOptions& options, unsigned timeoutMs,
            TraceReply& reply) override {
    const EchoReply echo = socket_.Echo(target, data, ToEchoOptions(options), timeoutMs, stop_);
    reply = ToTraceReply(echo, data.size());
    return Answered(echo.status);
  }

 private:
  IcmpEchoSocket socket_;
  const RunState* stop_;
};

}  // namespace

TraceEchoService& SystemTraceEchoService() {
  static DatagramEchoService service;
  return service;
}

std::unique_ptr<TraceEchoService> OpenTraceEchoSession(const RunState* stop) {
  return std::make_unique<DatagramEchoSession>(stop);
}

}  // namespace tralbex
