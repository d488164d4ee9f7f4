// tralbex-cli ping HOST: the Ping page's run from a shell. Prints what the page's output window
// shows (start line, one line per echo, the summary, the end line), or with --json one document with
// the inputs, a row per echo and the summary.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <vector>

#include "net/ini_settings.h"
#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "icmp/echo.h"
#include "icmp/ping_worker.h"
#include "net/local_config.h"
#include "net/output.h"
#include "net/raw_sock.h"
#include "net/texts.h"
#include "net/errors.h"
#include "net/resolve.h"
#include "net/sinks.h"
#include "net/time_text.h"

namespace tralbex::cli {

namespace {

struct PingOptions {
  std::string host;
  std::optional<int> count, delay, size, timeout;
  bool raw = false;
  bool noRaw = false;
};

// One echo as the worker reported it.
struct EchoRow {
  unsigned sequence = 0;
  std::string address;
  int result = 0;
  uint64_t micros = 0;
  int ttl = -1;
};

// Milliseconds with the two decimals the text shows, as a JSON number.
void FillJson(JsonReport& report, const std::vector<EchoRow>& rows, unsigned sent, const std::string& address) {
  report.inputs["address"] = address.empty() ? Json() : Json(address);
  std::vector<uint64_t> answered;
  for (const EchoRow& e : rows) {
    Json row = Json::object();
    row["seq"] = e.sequence;
    row["address"] = e.address;
    row["rtt_ms"] = e.result == 0 ? JsonMicros(e.micros) : Json();
    if (e.ttl >= 0) row["ttl"] = e.ttl;
    row["status"] = e.result == 0 ? std::string("Success") : JsonText(ErrorText(e.result));
    if (e.result != 0) row["code"] = e.result;
    report.rows.push_back(std::move(row));
    if (e.result == 0) answered.push_back(e.micros);
  }
  PingStats stats;  // the summary's own rules for the lost percentage
  stats.sent = sent;
  stats.received = static_cast<unsigned>(answered.size());
  report.summary["sent"] = sent;
  report.summary["received"] = stats.received;
  report.summary["loss_percent"] = stats.LostPercent();
  const RoundTripStats t = ComputeRoundTripStats(answered);
  const bool any = !answered.empty();
  report.summary["min_ms"] = any ? JsonMs(t.minMs) : Json();
  report.summary["avg_ms"] = any ? JsonMs(t.avgMs) : Json();
  report.summary["max_ms"] = any ? JsonMs(t.maxMs) : Json();
  report.summary["mdev_ms"] = any ? JsonMs(t.mdevMs) : Json();
}

int RunPingCommand(Context& context, const PingOptions& options) {
  MemorySettingsStore noSettings;
  const SettingsStore& settings = context.settings ? *context.settings : noSettings;
  PingSettings p = PingSettings::Load(settings);
  if (options.count) p.count = *options.count;
  if (options.delay) p.delay = *options.delay;
  if (options.size) p.size = *options.size;
  if (options.timeout) p.timeout = *options.timeout;
  p = ClampPingSettings(p);

  const std::string host = CleanHostName(options.host);
  JsonReport report("ping");
  report.inputs["host"] = JsonText(host);
  report.inputs["address"] = Json();
  report.inputs["count"] = p.count;
  report.inputs["size"] = p.size;
  report.inputs["timeout"] = p.timeout;
  report.inputs["delay"] = p.delay;
  report.inputs["transport"] = Json();
  // With --json even a refused run ends with its document, so a script always has one to read.
  auto refuse = [&](std::string_view message) {
    const int status = UsageError("ping", message);
    return context.json ? report.Finish(status, message) : status;
  };
  if (host.empty()) return refuse("no host given");

  if (options.raw && options.noRaw) return refuse("--raw and --no-raw exclude each other");
  const RawRequest how = options.raw ? RawRequest::kForceRaw
                         : options.noRaw ? RawRequest::kForceDatagram
                                         : RawRequest::kSetting;
  const IcmpTransport transport = PingTransport(ReadMachineSettings(), settings, how, ProbeIcmpAccess());
  if (transport == IcmpTransport::kNone) {
    const std::string message = IcmpNoAccessMessage("use --raw");
    std::fprintf(stderr, "%s\n", message.c_str());
    return context.json ? report.Finish(kExitFailed, message) : kExitFailed;
  }
  const int raw = transport == IcmpTransport::kRaw ? 1 : 0;
  ComposeEchoPayload();

  report.inputs["transport"] = raw != 0 ? "raw" : "datagram";
  std::vector<EchoRow> echoes;
  std::string address;

  StringOutput output([&](std::string_view piece) { context.print(piece); });
  StringStatus status;
  unsigned received = 0;
  unsigned sent = 0;
  CallbackPage page([&](unsigned message, uintptr_t wParam, intptr_t lParam) {
    if ((message == WM_TOOL_NOTIFY1 || message == WM_TOOL_NOTIFY2) && wParam != 0) {
      const auto& echo = *reinterpret_cast<const ProbeContext*>(wParam);
      address = FormatAddress(echo.target);
      if (message == WM_TOOL_NOTIFY2 && context.json) {
        EchoRow row;
        row.sequence = DecodePingEchoDone(lParam).sequence;
        row.address = address;
        row.result = echo.result ? *echo.result : kErrHostUnreachable;
        row.micros = echo.elapsedMicros ? *echo.elapsedMicros : 0;
        row.ttl = echo.ttl ? *echo.ttl : -1;
        echoes.push_back(row);
      }
    }
    if (message == WM_TOOL_NOTIFY0 && wParam == kPingRunEnded) {
      const PingRunEnded end = DecodePingRunEnded(lParam);
      received = end.received;
      sent = end.sent;
      if (lParam != 0) AppendOutput(&output, PingEndLine());
    }
    return intptr_t{0};
  });

  RunState state{Running};
  AppendOutput(&output, PingStartLine(host, p));
  PingRequest request;
  request.host = host;
  request.dataSize = static_cast<unsigned>(p.size);
  request.count = p.count;
  request.timeout = static_cast<unsigned>(p.timeout);
  request.delay = p.delay;
  request.raw = raw;
  request.status = &status;
  request.output = &output;
  request.page = &page;
  request.state = &state;
  // Ctrl-C stops the echoes; like other ping programs the summary still comes, and the run counts as
  // a success when replies came.
  bool started = false;
  std::atomic<bool> interrupted{false};
  RunJob job;
  job.work = [&] {
    started = RunPing(request);
    // Ctrl-C while the name was looked up: nothing was sent, so there is no summary to keep.
    if (!started) return static_cast<int>(interrupted.load() ? kExitInterrupted : kExitFailed);
    return static_cast<int>(received > 0 ? kExitOk : kExitFailed);
  };
  job.stop = [&] {
    interrupted.store(true);
    state.store(StopRequested);
  };
  job.interruptKeepsStatus = true;
  const int exitStatus = RunCommand(job);
  if (!started && exitStatus == kExitInterrupted) {
    if (context.json) return report.Finish(kExitInterrupted);
    return kExitInterrupted;
  }
  if (!started) {
    context.print(status.Text() + "\n");
    if (context.json) return report.Finish(kExitFailed, status.Text());
    return kExitFailed;
  }

  if (raw != 0 && received == 0 && sent > 0 && output.Text().find("(WSAEACCES)") != std::string::npos) {
    std::fprintf(stderr, "Raw ICMP sockets need CAP_NET_RAW; without it leave out --raw and use the "
                         "unprivileged ICMP datagram service.\n");
  }
  if (context.json) {
    FillJson(report, echoes, sent, address);
    return report.Finish(exitStatus, received == 0 ? "no replies" : "");
  }
  return exitStatus;
}

}  // namespace

void RegisterPingCommand(Registry& registry) {
  auto options = std::make_shared<PingOptions>();
  Command& command = registry.Add("ping", "Send ICMP echo requests to a host and show the round trips");
  command.Positional("HOST", options->host, "Host name or IPv4 address").Required();
  command.Option("--count", options->count, "Echoes to send (below 1: 32767)");
  command.Option("--delay", options->delay, "Seconds between echoes (0: 100 ms)");
  command.Option("--size", options->size, "Echo data bytes (56 .. 16383)");
  command.Option("--timeout", options->timeout, "Wait for each reply, ms (at least 500)");
  command.Flag("--raw", options->raw, "Use a raw ICMP socket (needs CAP_NET_RAW)");
  command.Flag("--no-raw", options->noRaw, "Use the ICMP datagram socket even when RawSock asks for raw");
  command.json = true;
  command.run = [options](Context& context) { return RunPingCommand(context, *options); };
}

}  // namespace tralbex::cli
