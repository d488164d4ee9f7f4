// tralbex-cli trace: the TraceRoute page's trace from a shell.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "net/errors.h"
#include "net/ini_settings.h"
#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "icmp/trace_raw_packet.h"
#include "icmp/trace_route.h"
#include "icmp/trace_settings.h"
#include "icmp/trace_stats.h"
#include "icmp/trace_texts.h"
#include "net/local_config.h"
#include "net/output.h"
#include "net/raw_sock.h"
#include "net/resolve.h"

namespace tralbex::cli {

namespace {

struct TraceOptions {
  std::string host;
  int maxHops = -1;
  int timeout = -1;
  bool noResolve = false;
  std::string engine;
  int continuous = -1;  // rounds; 0 until Ctrl-C; -1 a single trace
};

const char* EngineName(int mode) {
  switch (mode) {
    case kTraceModeEcho: return "echo";
    case kTraceModeRawIcmp: return "raw";
    case kTraceModeRawIp: return "raw-ip";
    default: return "none";
  }
}

// Milliseconds to the microsecond, or null.
Json MsOrNull(bool present, double ms) {
  return present ? JsonMs(ms) : Json(nullptr);
}

// Milliseconds as a JSON number, to the microsecond.
double Ms(uint64_t micros) { return static_cast<double>(micros) / 1000.0; }

// One hop as the echo engine reported it at the hop's end (a single trace).
struct HopRow {
  int hop = 0;
  bool answered = false;
  uint32_t address = 0;
  std::string name;
  uint64_t micros = 0;
  int status = 0;
};

Json HopStatsRow(const TraceHopStats& h) {
  Json row = Json::object();
  row["hop"] = h.hop;
  const bool answered = !h.micros.empty();
  row["address"] = answered ? Json(FormatAddress(h.address)) : Json(nullptr);
  row["name"] = h.hostName.empty() ? Json(nullptr) : Json(JsonText(h.hostName));
  const RoundTripStats t = h.Times();
  row["rtt_ms"] = MsOrNull(answered, t.avgMs);
  row["sent"] = h.sent;
  row["lost"] = h.lost;
  row["loss_percent"] = h.LossPercent();
  row["best_ms"] = MsOrNull(answered, t.minMs);
  row["avg_ms"] = MsOrNull(answered, t.avgMs);
  row["worst_ms"] = MsOrNull(answered, t.maxMs);
  row["dev_ms"] = MsOrNull(answered, t.mdevMs);
  return row;
}

int RunTrace(const TraceOptions& options, Context& context) {
  JsonReport report("trace");
  // A run that ends before it starts still gives its document with --json.
  auto refuse = [&](int status, const std::string& message) {
    if (status == kExitUsage)
      UsageError("trace", message);
    else
      std::fprintf(stderr, "%s\n", message.c_str());
    return context.json ? report.Finish(status, message) : status;
  };
  const std::string host = CleanHostName(options.host);
  report.inputs["host"] = JsonText(options.host);
  if (host.empty()) return refuse(kExitUsage, "no host given");
  MemorySettingsStore noSettings;
  const SettingsStore& settings = context.settings ? *context.settings : noSettings;
  TraceSettings stored = TraceSettings::Load(settings);
  if (options.maxHops >= 0) stored.maxHops = options.maxHops;
  if (options.timeout >= 0) stored.timeout = options.timeout;
  const TraceSettings s = ClampTraceSettings(stored);

  TraceRequest request;
  request.host = host;
  request.maxHops = s.maxHops;
  request.timeout = static_cast<unsigned>(s.timeout);
  request.resolve = !options.noResolve && s.resolve;
  int rawSock = ConfiguredRawSock(ReadMachineSettings(), settings);
  RawRequest how = RawRequest::kSetting;
  if (options.engine == "echo") {
    rawSock = kTraceModeEcho;
    how = RawRequest::kForceDatagram;
  } else if (options.engine == "raw") {
    rawSock = kTraceModeRawIcmp;
    how = RawRequest::kForceRaw;
  } else if (options.engine == "raw-ip") {
    rawSock = kTraceModeRawIp;
    how = RawRequest::kForceRaw;
  }
  request.mode = ChooseTraceMode(rawSock, how, ProbeIcmpAccess());
  const bool repeated = options.continuous >= 0;
  report.inputs["host"] = JsonText(host);
  report.inputs["max_hops"] = s.maxHops;
  report.inputs["timeout_ms"] = s.timeout;
  report.inputs["resolve"] = request.resolve;
  report.inputs["engine"] = EngineName(request.mode);
  report.inputs["continuous"] = repeated ? Json(options.continuous) : Json(nullptr);
  if (request.mode == kTraceModeNone) return refuse(kExitFailed, IcmpNoAccessMessage("use --engine raw"));
  // The raw engines print one line per probe and report no hops: repeats and documents need the echo engine.
  if (repeated && request.mode != kTraceModeEcho)
    return refuse(kExitUsage, "--continuous needs the echo engine (--engine echo)");
  TraceStats stats;
  if (repeated) {
    request.rounds = options.continuous;
    request.stats = &stats;
  }

  ComposeEchoPayload();
  // The last line printed: with --json it is the outcome's message of a failed run.
  std::string lastLine;
  StringOutput output([&](std::string_view piece) {
    context.print(piece);
    std::string_view line = piece;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty()) lastLine.assign(line.substr(line.find_last_of('\n') == std::string_view::npos
                                                       ? 0
                                                       : line.find_last_of('\n') + 1));
  });
  RunState state{Running};
  std::vector<HopRow> hopRows;  // the latest round's hops, filled on the worker, read after it
  TraceEndNote end;
  CallbackPage page([&](unsigned message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
    if (message == WM_TOOL_NOTIFY0 && (wParam == kTraceRunEnded || wParam == kTraceRoundEnded))
      end = DecodeTraceEnd(lParam);
    if (message == WM_TOOL_NOTIFY0 && wParam == kTraceRunEnded) AppendOutput(&output, TraceEndLine());
    if (message == WM_TOOL_NOTIFY0 && wParam == 0) hopRows.clear();
    if (message == WM_TOOL_NOTIFY1) {
      const TraceHopNote note = DecodeTraceHop(lParam);
      if (note.state != 0) {
        HopRow row;
        row.hop = note.hop;
        row.answered = note.state == kHopAnswered;
        if (wParam != 0) {
          const TraceReply& reply = *reinterpret_cast<const TraceReply*>(wParam);
          row.status = reply.status;
          if (row.answered) {
            row.address = reply.address;
            row.name = reply.hostName;
            row.micros = reply.rttMicros;
          }
        } else {
          row.status = kIcmpTimedOut;
        }
        hopRows.push_back(row);
      }
    }
    return 0;
  });
  request.output = &output;
  request.page = &page;
  request.state = &state;
  // The raw engines' hops, as the echo engine's notifications give them; the ICMP type names the answer.
  std::vector<int> rawTypes;
  request.rawHop = [&](int hop, bool answered, const TraceReply& reply) {
    HopRow row;
    row.hop = hop;
    row.answered = answered;
    row.address = reply.address;
    row.name = reply.hostName;
    row.micros = reply.rttMicros;
    row.status = answered ? 0 : reply.status;
    hopRows.push_back(row);
    rawTypes.push_back(answered ? reply.status : -1);
    end.lastHop = hop;
  };

  AppendOutput(&output, TraceStartLine(host));
  bool prepared = false;
  bool reached = false;
  const int status = RunCommand(state, [&] {
    if (!PrepareTrace(request)) return static_cast<int>(kExitFailed);
    prepared = true;
    reached = RunTraceWorker(request);
    return static_cast<int>(reached ? kExitOk : kExitFailed);
  });
  const std::string endLine = lastLine;  // "not reached", "Failed to resolve name ..."
  // What the rounds gathered, also after Ctrl-C.
  if (repeated && !stats.Hops().empty()) AppendOutput(&output, "\r\n" + FormatTraceStatsTable(stats.Hops()));
  if (!context.json) return status;

  if (prepared) report.inputs["destination"] = FormatAddress(request.destination.sin_addr.s_addr);
  if (repeated) {
    for (const TraceHopStats& h : stats.Hops())
      if (h.sent > 0) report.rows.push_back(HopStatsRow(h));
  } else {
    const bool raw = request.mode != kTraceModeEcho;
    for (std::size_t i = 0; i < hopRows.size(); ++i) {
      const HopRow& r = hopRows[i];
      Json row = Json::object();
      row["hop"] = r.hop;
      row["address"] = r.answered ? Json(FormatAddress(r.address)) : Json(nullptr);
      row["name"] = r.name.empty() ? Json(nullptr) : Json(JsonText(r.name));
      Json status = nullptr;
      if (raw) {
        // An echo reply or a time-exceeded has a time; any other answer is named by its ICMP type.
        const int type = i < rawTypes.size() ? rawTypes[i] : -1;
        const bool timed = type == kRawEchoReply || type == kIcmpTimeExceeded;
        row["rtt_ms"] = MsOrNull(r.answered && timed, Ms(r.micros));
        if (!r.answered)
          status = IcmpStatusText(r.status);
        else if (!timed)
          status = IcmpTypeName(type);
      } else {
        row["rtt_ms"] = MsOrNull(r.answered, Ms(r.micros));
        if (r.status != 0 && r.status != kStatusTtlExpired) status = IcmpStatusText(r.status);
      }
      row["status"] = std::move(status);
      report.rows.push_back(std::move(row));
    }
  }
  report.summary["reached"] = reached;
  report.summary["hops"] = end.lastHop;
  if (repeated) report.summary["rounds"] = stats.Rounds();
  return report.Finish(status, status == kExitOk ? std::string() : endLine);
}

}  // namespace

void RegisterTraceCommand(Registry& registry) {
  auto options = std::make_shared<TraceOptions>();
  Command& command = registry.Add("trace", "Trace the path through the network to a host or network device");
  command.Positional("host", options->host, "Host name or address; HOST,GW,... adds a loose source route")
      .Required();
  command.Option("--max-hops", options->maxHops, "Maximum hop count (5 .. 255)").NonNegative();
  command.Option("--timeout", options->timeout, "Time-out per echo in ms (at least 900)").NonNegative();
  command.Flag("--no-resolve", options->noResolve, "Do not look up the names of hop addresses");
  command.Option("--engine", options->engine, "echo (ICMP datagram sockets), raw (raw ICMP socket) or "
                                              "raw-ip (own IP header); default: the RawSock setting")
      .OneOf({"echo", "raw", "raw-ip"});
  command.Option("--continuous", options->continuous,
                 "Repeat the trace N times (0: until Ctrl-C) and end with each hop's sent, lost, best, "
                 "average, worst and deviation")
      .NonNegative();
  command.json = true;
  command.run = [options](Context& context) { return RunTrace(*options, context); };
}

}  // namespace tralbex::cli
