// The Ping worker: a thread that sends a series of echoes to one host with a delay between them,
// writes one line per echo and a running summary, and notifies its page:
//   WM_TOOL_RUNSTATE            at the start and at the end (after the run state became Idle);
//   WM_TOOL_NOTIFY0 (0, 0)      the run starts;
//   WM_TOOL_NOTIFY1 (&request, (max round trip + 10) << 16)   an echo is about to be sent;
//   WM_TOOL_NOTIFY2 (&request, received << 16 | sequence)    an echo's outcome is known: the page
//                               reads request.host, dataSize, *elapsed and *result during the call;
//   WM_TOOL_NOTIFY0 (255, received << 16 | echoes sent)      the run has ended.
// `request` in these notifications is the worker's ProbeContext (valid only during the call).
#pragma once

#include <string>
#include <string_view>
#include <thread>

#include "net/probe_context.h"
#include "net/sinks.h"

namespace tralbex {

// The Ping page's parameters as stored in the settings section "Ping", with their defaults.
inline constexpr const char* kPingSection = "Ping";
struct PingSettings {
  int count = 5;        // "PktCount"
  int delay = 1;        // "Delay", seconds
  int size = 50;        // "PktSize", data bytes
  int timeout = 5000;   // "Timeout", ms
};

// The clamps applied at Start (the page and the CLI share them), in this order: a count below 1
// means 32767; above 1000 echoes the delay is at least 1 s and the size at most 256; the size lies
// in 56..16383; a delay below 1 is 0; the time-out is at least 500 ms.
PingSettings ClampPingSettings(PingSettings p);

// Statistics of a run as the summary shows them.
struct PingStats {
  unsigned sent = 0;         // echoes sent so far (the last sequence number)
  unsigned received = 0;     // of them answered
  unsigned minimum = 99999;  // ms; 99999 until the first answer
  unsigned maximum = 0;
  unsigned total = 0;
  unsigned average = 0;
  // Adds one echo; `rtt` only counts when it succeeded.
  void Add(bool succeeded, unsigned rtt);
  // 0 when every echo was answered, else 100 - received/sent*100 cut toward zero.
  unsigned LostPercent() const;
};

// The line of one echo: "ping <address> packet <n> round trip time = <ms> ms.  successful" or
// "... failed, retcode = <code> (<text>)", CR LF at the end.
std::string PingLine(std::string_view dottedAddress, unsigned sequence, int result, unsigned rtt);

// "<n> packets sent; <n> packets received; <n>% lost.  Round trip times (ms): Minimum: ..., ..."
std::string PingSummary(const PingStats& stats);

// The current local date and time in the locale's standard representation (the Start and End lines).
std::string LocalDateTimeText();

// Starts a Ping run. Clamps the data size into 28..16384 and the time-out to at least 300 ms,
// resolves `host` (the status window shows "looking up ..." and, on failure, why) and starts the
// worker thread. `stop` is the page's run state; the caller has set it to Running, the worker sets
// it to Idle at its end. `raw` selects the raw-socket transport; `delay` is in seconds (0 = 100 ms).
// Returns 1 when the worker runs, 0 otherwise (then `stop` is Idle and no notification was sent).
// The worker is detached unless `keep` is given, which then receives the thread to join. Sinks
// must outlive the worker (or turn inert first, see OutputWindow::Alive and PageWindow).
int StartPing(std::string_view host, unsigned dataSize, int count, unsigned timeout, StatusWindow* status,
              OutputWindow* output, TraceSink* trace, PageWindow* page, RunState& stop, int raw, int delay,
              std::thread* keep = nullptr);

// The worker's body on the calling thread (StartPing runs it on its own thread). Takes a prepared
// request (target, time-out, data size, sinks, count, delay, raw, stop).
void RunPingWorker(ProbeContext request);

}  // namespace tralbex
