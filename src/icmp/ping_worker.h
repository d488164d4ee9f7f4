// The Ping worker: a thread that sends a series of echoes to one host with a delay between them,
// writes one line per echo and a running summary, and notifies its page:
//   WM_TOOL_RUNSTATE            at the start and at the end (after the run state became Idle);
//   WM_TOOL_NOTIFY0 (0, 0)      the run starts;
//   WM_TOOL_NOTIFY1 (&request, (max round trip + 10) << 16)   an echo is about to be sent;
//   WM_TOOL_NOTIFY2 (&request, received << 16 | sequence)    an echo's outcome is known: the page
//                               reads request.host, dataSize, *elapsed (ms), *elapsedMicros, *ttl and
//                               *result during the call;
//   WM_TOOL_NOTIFY0 (255, received << 16 | echoes sent)      the run has ended.
// `request` in these notifications is the worker's ProbeContext (valid only during the call).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "icmp/ping_settings.h"
#include "net/probe_context.h"
#include "net/sinks.h"
#include "net/time_text.h"

namespace tralbex {

inline constexpr unsigned kPingDefaultSize = 56;

// Statistics of a run as the summary shows them. Round trips are kept in µs: on a LAN they are a few
// hundredths of a millisecond.
struct PingStats {
  unsigned sent = 0;         // echoes sent so far (the last sequence number)
  unsigned received = 0;     // of them answered
  unsigned maximum = 0;      // whole ms of the longest round trip (the animation's pace)
  std::vector<uint64_t> roundTrips;  // µs of each answered echo, in order
  // Adds one echo; `rttMicros` only counts when it succeeded.
  void Add(bool succeeded, uint64_t rttMicros);
  // 0 when every echo was answered, else 100 - received/sent*100 cut toward zero.
  unsigned LostPercent() const;
  // Minimum, maximum, average and the mean deviation (jitter) of the answered echoes.
  RoundTripStats Times() const { return ComputeRoundTripStats(roundTrips); }
};

// The line of one echo: "ping <address> packet <n> round trip time = <ms> ms.  successful" (the time
// as FormatMicros writes it) or "... failed, retcode = <code> (<text>)", CR LF at the end.
std::string PingLine(std::string_view dottedAddress, unsigned sequence, int result, uint64_t rttMicros);

// "<n> packets sent; <n> packets received; <n>% lost.  Round trip times (ms): Minimum: ..., Maximum:
// ..., Average: ..., Jitter: ...", or "... Round trip times (ms): no replies" when none came back.
std::string PingSummary(const PingStats& stats);

// The current local date and time in the locale's standard representation (the Start and End lines).
std::string LocalDateTimeText();

// One Ping run, filled by a front end. Sinks must outlive the run (or turn inert first, see
// OutputWindow::Alive and PageWindow).
struct PingRequest {
  std::string host;                // as typed, after CleanHostName
  unsigned dataSize = kPingDefaultSize;
  int count = 5;
  unsigned timeout = 5000;         // ms per echo
  int delay = 1;                   // seconds between echoes (0: 100 ms)
  int raw = 0;                     // 1: the raw-socket transport (see PingTransport)
  StatusWindow* status = nullptr;  // "looking up ...", why resolution failed, the running summary
  OutputWindow* output = nullptr;  // one line per echo, the summary
  TraceSink* trace = nullptr;
  PageWindow* page = nullptr;      // the notifications above
  RunState* state = nullptr;       // set to Running by the caller; the run sets it to Idle at its end
};

// Runs a whole Ping run on the calling thread: clamps the data size into 28..16384 and the time-out
// to at least 300 ms, resolves the host (the status window shows "looking up ..." and, on failure,
// why) and runs the worker. False when the host did not resolve: then the state is Idle and no
// notification was sent. True once the worker has run to its end.
bool RunPing(const PingRequest& request);

// RunPing on a thread of its own, handed to *keep when given (the caller joins it), else detached. The
// host is resolved on that thread. False (state Idle, "thread creation failed" in the status window)
// when no thread could be made.
bool StartPing(const PingRequest& request, std::thread* keep = nullptr);

// The worker's body on the calling thread. Takes a prepared request (target, time-out, data size,
// sinks, count, delay, raw, stop).
void RunPingWorker(ProbeContext request);

}  // namespace tralbex
