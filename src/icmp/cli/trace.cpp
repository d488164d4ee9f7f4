// tralbex-cli trace: the TraceRoute page's trace from a shell.
#include <string>

#include "net/ini_settings.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "icmp/trace_route.h"
#include "icmp/trace_texts.h"
#include "net/local_config.h"
#include "net/output.h"

namespace tralbex::cli {

namespace {

// The page's settings section and clamps.
constexpr const char* kSection = "Trace";
constexpr int kDefaultMaxHops = 32;
constexpr int kDefaultTimeout = 5000;
constexpr int kMinMaxHops = 5;
constexpr unsigned kMinTimeout = 900;

struct TraceOptions {
  std::string host;
  int maxHops = -1;
  int timeout = -1;
  bool noResolve = false;
  std::string engine;
};

// The "RawSock" switch as the program reads it at start-up: the machine-wide value, else (when the
// machine-wide file exists) the user's "Settings" value, else 0.
int RawSockSetting(const SettingsStore& settings) {
  MachineSettings machine = ReadMachineSettings();
  if (!machine.present) return 0;
  if (machine.rawSock) return *machine.rawSock;
  return settings.ReadIntSetting("Settings", "RawSock", 0);
}

int RunTrace(const TraceOptions& options, Context& context) {
  const std::string host = CleanHostName(options.host);
  if (host.empty()) return UsageError("trace", "no host given");
  const SettingsStore& settings = *context.settings;
  TraceRequest request;
  request.host = host;
  request.maxHops = options.maxHops >= 0 ? options.maxHops : settings.ReadIntSetting(kSection, "MaxHopCount", kDefaultMaxHops);
  if (request.maxHops < kMinMaxHops) request.maxHops = kMinMaxHops;
  int timeout = options.timeout >= 0 ? options.timeout : settings.ReadIntSetting(kSection, "Timeout", kDefaultTimeout);
  request.timeout = timeout < static_cast<int>(kMinTimeout) ? kMinTimeout : static_cast<unsigned>(timeout);
  request.resolve = !options.noResolve && settings.ReadIntSetting(kSection, "ResolveName", 1) != 0;
  if (options.engine == "echo")
    request.mode = kTraceModeEcho;
  else if (options.engine == "raw")
    request.mode = kTraceModeRawIcmp;
  else if (options.engine == "raw-ip")
    request.mode = kTraceModeRawIp;
  else
    request.mode = RawSockSetting(settings);

  ComposeEchoPayload();
  StringOutput output([&](std::string_view piece) { context.print(piece); });
  RunState state{Running};
  CallbackPage page([&](unsigned message, uintptr_t wParam, intptr_t) -> intptr_t {
    if (message == WM_TOOL_NOTIFY0 && wParam != 0)
      AppendOutput(&output, FormatLine("End time %s\r\n", TraceTimeText().c_str()));
    return 0;
  });
  request.output = &output;
  request.page = &page;
  request.state = &state;

  AppendOutput(&output, FormatLine("Trace %s; Start time %s\r\n", host.c_str(), TraceTimeText().c_str()));
  return RunCommand(state, [&] {
    if (!PrepareTrace(request)) return static_cast<int>(kExitFailed);
    return static_cast<int>(RunTraceWorker(request) ? kExitOk : kExitFailed);
  });
}

}  // namespace

void RegisterTraceCommand(Registry& registry) {
  auto options = std::make_shared<TraceOptions>();
  Command& command = registry.Add("trace", "Trace the path through the network to a host or network device");
  command.Positional("host", options->host, "Host name or address; HOST,GW,... adds a loose source route")
      .Required();
  command.Option("--max-hops", options->maxHops, "Maximum hop count (at least 5)").NonNegative();
  command.Option("--timeout", options->timeout, "Time-out per echo in ms (at least 900)").NonNegative();
  command.Flag("--no-resolve", options->noResolve, "Do not look up the names of hop addresses");
  command.Option("--engine", options->engine, "echo (ICMP datagram sockets), raw (raw ICMP socket) or "
                                              "raw-ip (own IP header); default: the RawSock setting")
      .OneOf({"echo", "raw", "raw-ip"});
  command.run = [options](Context& context) { return RunTrace(*options, context); };
}

}  // namespace tralbex::cli
