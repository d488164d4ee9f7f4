// tralbex-cli ping HOST: the Ping page's run from a shell. Prints what the page's output window
// shows (start line, one line per echo, the summary, the end line).
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "net/ini_settings.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "icmp/echo.h"
#include "icmp/ping_worker.h"
#include "net/local_config.h"
#include "net/output.h"
#include "net/raw_sock.h"
#include "net/sinks.h"

namespace tralbex::cli {

namespace {

struct PingOptions {
  std::string host;
  std::optional<int> count, delay, size, timeout;
  bool raw = false;
  bool noRaw = false;
};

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
  if (host.empty()) return UsageError("ping", "no host given");

  if (options.raw && options.noRaw) return UsageError("ping", "--raw and --no-raw exclude each other");
  const RawRequest how = options.raw ? RawRequest::kForceRaw
                         : options.noRaw ? RawRequest::kForceDatagram
                                         : RawRequest::kSetting;
  const IcmpTransport transport = PingTransport(ReadMachineSettings(), settings, how, ProbeIcmpAccess());
  if (transport == IcmpTransport::kNone) {
    std::fprintf(stderr, "%s\n", IcmpNoAccessMessage("use --raw").c_str());
    return kExitFailed;
  }
  const int raw = transport == IcmpTransport::kRaw ? 1 : 0;
  ComposeEchoPayload();

  StringOutput output([&](std::string_view piece) { context.print(piece); });
  StringStatus status;
  unsigned received = 0;
  unsigned sent = 0;
  CallbackPage page([&](unsigned message, uintptr_t wParam, intptr_t lParam) {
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
  const int exitStatus = RunCommand(
      state,
      [&] {
        started = RunPing(request);
        if (!started) return static_cast<int>(kExitFailed);
        return static_cast<int>(received > 0 ? kExitOk : kExitFailed);
      },
      /*interruptKeepsStatus=*/true);
  if (!started) {
    context.print(status.Text() + "\n");
    return kExitFailed;
  }

  if (raw != 0 && received == 0 && sent > 0 && output.Text().find("(WSAEACCES)") != std::string::npos) {
    std::fprintf(stderr, "Raw ICMP sockets need CAP_NET_RAW; without it leave out --raw and use the "
                         "unprivileged ICMP datagram service.\n");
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
  command.run = [options](Context& context) { return RunPingCommand(context, *options); };
}

}  // namespace tralbex::cli
