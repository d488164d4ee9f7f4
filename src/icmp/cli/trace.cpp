// tralbex-cli trace: the TraceRoute page's trace from a shell.
#include <cstdio>
#include <string>

#include "net/ini_settings.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "icmp/trace_route.h"
#include "icmp/trace_settings.h"
#include "icmp/trace_stats.h"
#include "icmp/trace_texts.h"
#include "net/local_config.h"
#include "net/output.h"
#include "net/raw_sock.h"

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

int RunTrace(const TraceOptions& options, Context& context) {
  const std::string host = CleanHostName(options.host);
  if (host.empty()) return UsageError("trace", "no host given");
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
  if (request.mode == kTraceModeNone) {
    std::fprintf(stderr, "%s\n", IcmpNoAccessMessage("use --engine raw").c_str());
    return kExitFailed;
  }
  const bool repeated = options.continuous >= 0;
  // The raw engines print one line per probe and keep no per-hop figures.
  if (repeated && request.mode != kTraceModeEcho)
    return UsageError("trace", "--continuous needs the echo engine (--engine echo)");
  TraceStats stats;
  if (repeated) {
    request.rounds = options.continuous;
    request.stats = &stats;
  }

  ComposeEchoPayload();
  StringOutput output([&](std::string_view piece) { context.print(piece); });
  RunState state{Running};
  CallbackPage page([&](unsigned message, uintptr_t wParam, intptr_t) -> intptr_t {
    if (message == WM_TOOL_NOTIFY0 && wParam == kTraceRunEnded)
      AppendOutput(&output, TraceEndLine());
    return 0;
  });
  request.output = &output;
  request.page = &page;
  request.state = &state;

  AppendOutput(&output, TraceStartLine(host));
  const int status = RunCommand(state, [&] {
    if (!PrepareTrace(request)) return static_cast<int>(kExitFailed);
    return static_cast<int>(RunTraceWorker(request) ? kExitOk : kExitFailed);
  });
  // What the rounds gathered, also after Ctrl-C.
  if (repeated && !stats.Hops().empty()) AppendOutput(&output, "\r\n" + FormatTraceStatsTable(stats.Hops()));
  return status;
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
  command.run = [options](Context& context) { return RunTrace(*options, context); };
}

}  // namespace tralbex::cli
