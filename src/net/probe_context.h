// The per-target request record of the echo engine, the service probes and the clock-setting mode.
// One record serves one target on one thread; whoever fills it starts from a default (all-zero) record.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "net/sinks.h"

namespace tralbex {

struct ProbeContext {
  TraceSink* trace = nullptr;        // diagnostic trace lines, may be null
  OutputWindow* output = nullptr;    // echo engine: result lines go here
  StatusWindow* status = nullptr;    // echo engine: resolution messages and the running summary
  int RetryFactor = 0;               // connect-wait multiplier of the connect-only probe (1..3)
  sockaddr_in target{};              // family, port and address (network byte order)
  unsigned timeout = 0;              // ms, base time-out of all waits
  unsigned* elapsed = nullptr;       // out: connect or round-trip time in ms, 0 on failure
  uint64_t* elapsedMicros = nullptr; // out: echo engine: the round trip in µs, 0 on failure
  int* ttl = nullptr;                // out: echo engine: the reply's time to live, -1 when not known
  int* result = nullptr;             // out: 0 success, otherwise a code
  unsigned dataSize = 0;             // echo engine: echo data bytes (datagram-service transport)
  int raw = 0;                       // echo engine: 1 raw socket, 0 ICMP datagram service
  std::string host;                  // echo engine: the host as typed, at most 255 characters
  int count = 0;                     // echo engine: echoes to send
  int delay = 0;                     // echo engine: seconds between echoes
  PageWindow* page = nullptr;        // receives WM_TOOL_RUNSTATE and the notifications
  RunState* stop = nullptr;          // the page's run state; anything but Running means stop
  uint32_t TimeValue = 0;            // out of the Time dialogue: seconds since 1970-01-01 UTC
};

}  // namespace tralbex
