#include "icmp/ping_worker.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

#include "icmp/echo.h"
#include "net/text_ids.h"
#include "net/errors.h"
#include "net/output.h"
#include "net/resolve.h"
#include "net/shutdown.h"
#include "net/texts.h"

namespace tralbex {

namespace {

// Between echoes without a delay the worker still pauses this long.
constexpr auto kNoDelayPause = std::chrono::milliseconds(100);
constexpr auto kDelayStep = std::chrono::seconds(1);

bool StopAsked(const ProbeContext& r) { return r.stop != nullptr && r.stop->load() != Running; }

void Notify(const ProbeContext& r, unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (r.page) r.page->Send(message, wParam, lParam);
}

}  // namespace

std::string LocalDateTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  std::size_t n = std::strftime(text, sizeof text, "%c", &local);
  return std::string(text, n);
}

void PingStats::Add(bool succeeded, uint64_t rttMicros) {
  ++sent;
  if (!succeeded) return;
  ++received;
  roundTrips.push_back(rttMicros);
  maximum = std::max(maximum, static_cast<unsigned>(std::min<uint64_t>(rttMicros / 1000, UINT32_MAX)));
}

unsigned PingStats::LostPercent() const {
  if (received == sent || sent == 0) return 0;
  const double lost = 100.0 - (static_cast<double>(received) / static_cast<double>(sent) * 100.0);
  return static_cast<unsigned>(lost);
}

std::string PingLine(std::string_view dottedAddress, unsigned sequence, int result, uint64_t rttMicros) {
  if (result == 0) return FormatText(text_id::kPingSucceeded, {Arg(dottedAddress), Arg(sequence), Arg(FormatMicros(rttMicros))});
  return FormatText(text_id::kPingFailed, {Arg(dottedAddress), Arg(sequence), Arg(result), Arg(ErrorText(result))});
}

std::string PingSummary(const PingStats& s) {
  if (s.received == 0) return FormatText(text_id::kPingSummaryNoReplies, {Arg(s.sent), Arg(s.received), Arg(s.LostPercent())});
  const RoundTripStats t = s.Times();
  return FormatText(text_id::kPingSummary, {Arg(s.sent), Arg(s.received), Arg(s.LostPercent()), Arg(FormatMs(t.minMs)),
                                   Arg(FormatMs(t.maxMs)), Arg(FormatMs(t.avgMs)), Arg(FormatMs(t.mdevMs))});
}

void RunPingWorker(ProbeContext request) {
  unsigned rtt = 0;
  uint64_t rttMicros = 0;
  int ttl = -1;
  int result = 0;
  request.elapsed = &rtt;
  request.elapsedMicros = &rttMicros;
  request.ttl = &ttl;
  request.result = &result;
  PingStats stats;
  std::string summary;
  const std::string dotted = FormatAddress(request.target);

  Notify(request, WM_TOOL_RUNSTATE, 0, 0);
  Notify(request, WM_TOOL_NOTIFY0, 0, 0);

  int sequence = 1;
  for (; sequence <= request.count && !StopAsked(request); ++sequence) {
    if (sequence > 1) {
      if (request.delay <= 0) {
        std::this_thread::sleep_for(kNoDelayPause);
      } else {
        for (int second = 0; second < request.delay && !StopAsked(request); ++second) {
          // The program is ending: vanish without another word to a page that is going away.
          if (gShutdownEvent.WaitFor(kDelayStep) != ShutdownEvent::Wait::TimedOut) return;
        }
      }
      if (StopAsked(request)) break;
    }

    rtt = 0;
    rttMicros = 0;
    ttl = -1;
    result = 0;
    Notify(request, WM_TOOL_NOTIFY1, reinterpret_cast<uintptr_t>(&request),
           EncodePingPace(stats.maximum));
    EchoOnce(request);
    // Stop (or the page closing) cut the wait short: the echo went out unanswered, so it counts as
    // sent and lost, but there is no outcome to give a line of its own.
    const bool cut = result == kErrTimedOut && StopAsked(request);

    stats.Add(result == 0, rttMicros);
    if (!cut) {
      const std::string line = PingLine(dotted, static_cast<unsigned>(sequence), result, rttMicros);
      Notify(request, WM_TOOL_NOTIFY2, reinterpret_cast<uintptr_t>(&request),
             EncodePingCounts(stats.received, static_cast<unsigned>(sequence)));
      AppendOutput(request.output, line);
    }
    summary = PingSummary(stats);
    if (request.status) request.status->SetText(summary);
  }

  AppendOutput(request.output, summary + "\r\n");
  Notify(request, WM_TOOL_NOTIFY0, kPingRunEnded, EncodePingCounts(stats.received, static_cast<unsigned>(sequence - 1)));
  if (request.stop) request.stop->store(Idle);
  Notify(request, WM_TOOL_RUNSTATE, 0, 0);
}

bool RunPing(const PingRequest& r) {
  const unsigned dataSize = std::clamp(r.dataSize, kEchoMinData, kEchoMaxData);
  const unsigned timeout = std::max(r.timeout, kEchoMinTimeout);
  ProbeContext request;
  if (!PrepareEchoRequest(request, r.host, timeout, dataSize, r.trace, r.status, r.state)) {
    // No notification: the page never showed "Stop", so its caption stays "Start".
    if (r.state) r.state->store(Idle);
    return false;
  }
  request.delay = r.delay;
  request.output = r.output;
  request.stop = r.state;
  request.page = r.page;
  request.count = r.count;
  request.raw = r.raw;
  RunPingWorker(std::move(request));
  return true;
}

bool StartPing(const PingRequest& request, std::thread* keep) {
  try {
    std::thread worker([request] { RunPing(request); });
    if (keep) {
      *keep = std::move(worker);
    } else {
      worker.detach();
    }
  } catch (const std::system_error&) {
    if (request.status) request.status->SetText(LoadText(text_id::kThreadCreationFailed));
    if (request.state) request.state->store(Idle);
    return false;
  }
  return true;
}

}  // namespace tralbex
