// The echo-service engine's transport: the system ICMP datagram service.
#include "icmp/icmp_service.h"
#include "icmp/trace_route.h"

namespace tralbex {

namespace {

class DatagramEchoService final : public TraceEchoService {
 public:
  bool Available() override { return IcmpServiceAvailable(); }

  bool Echo(uint32_t target, std::span<const uint8_t> data, const TraceEchoOptions& options, unsigned timeoutMs,
            TraceReply& reply) override {
    EchoOptions echoOptions;
    echoOptions.ttl = options.ttl;
    echoOptions.tos = options.tos;
    echoOptions.ipOptions = options.options;
    const EchoReply echo = IcmpServiceEcho(target, data, echoOptions, timeoutMs);
    reply = TraceReply{};
    reply.status = echo.status;
    reply.address = echo.from;
    reply.rtt = static_cast<long>(echo.rtt);
    // Something answered: the destination, or a router with an ICMP error. A time-out, a socket error
    // and a missing service are no reply.
    const bool answered = echo.status == 0 || (echo.status > kErrHostNotFound && echo.status != kIcmpTimedOut &&
                                               echo.status <= kIcmpLastStatus);
    if (echo.status == 0) reply.dataSize = static_cast<unsigned>(data.size());
    return answered;
  }
};

}  // namespace

TraceEchoService& SystemTraceEchoService() {
  static DatagramEchoService service;
  return service;
}

}  // namespace tralbex
