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
#include "icmp/icmp_service.h"
#include "icmp/ping_worker.h"
#include "net/local_config.h"
#include "net/output.h"
#include "net/sinks.h"

namespace tralbex::cli {

namespace {

struct PingOptions {
  std::string host;
  std::optional<int> count, delay, size, timeout;
  bool raw = false;
};

int RunPing(Context& context, const PingOptions& options) {
  PingSettings p;
  if (context.settings) {
    p.count = context.settings->ReadIntSetting(kPingSection, "PktCount", p.count);
    p.delay = context.settings->ReadIntSetting(kPingSection, "Delay", p.delay);
    p.size = context.settings->ReadIntSetting(kPingSection, "PktSize", p.size);
    p.timeout = context.settings->ReadIntSetting(kPingSection, "Timeout", p.timeout);
  }
  if (options.count) p.count = *options.count;
  if (options.delay) p.delay = *options.delay;
  if (options.size) p.size = *options.size;
  if (options.timeout) p.timeout = *options.timeout;
  p = ClampPingSettings(p);

  const std::string host = CleanHostName(options.host);
  if (host.empty()) return UsageError("ping", "no host given");

  int raw = options.raw ? 1 : 0;
  if (!options.raw) {
    MachineSettings machine = ReadMachineSettings();
    if (machine.rawSock && *machine.rawSock != 0) raw = 1;
  }
  ComposeEchoPayload();
  if (raw == 0 && LoadIcmpLibrary() == 0) {
    std::fprintf(stderr, "%s\n", IcmpServiceAdvice().c_str());
  }

  StringOutput output([&](std::string_view piece) { context.print(piece); });
  StringStatus status;
  unsigned received = 0;
  unsigned sent = 0;
  CallbackPage page([&](unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_TOOL_NOTIFY0 && wParam != 0) {
      received = static_cast<unsigned>(lParam) >> 16;
      sent = static_cast<unsigned>(lParam) & 0xFFFF;
      if (lParam != 0) AppendOutput(&output, FormatPrintfText(57717, {LocalDateTimeText()}));
    }
    return intptr_t{0};
  });

  RunState state{Running};
  AppendOutput(&output, FormatPrintfText(57714, {host, std::to_string(p.count), std::to_string(p.timeout),
                                                  std::to_string(p.size), std::to_string(p.delay),
                                                  LocalDateTimeText()}));
  // Ctrl-C stops the echoes; like other ping programs the summary still comes, and the run counts as
  // a success when replies came.
  bool started = false;
  const int exitStatus = RunCommand(
      state,
      [&] {
        std::thread worker;
        started = StartPing(host, static_cast<unsigned>(p.size), p.count, static_cast<unsigned>(p.timeout), &status,
                            &output, nullptr, &page, state, raw, p.delay, &worker) != 0;
        if (!started) return static_cast<int>(kExitFailed);
        worker.join();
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
  command.run = [options](Context& context) { return RunPing(context, *options); };
}

}  // namespace tralbex::cli
