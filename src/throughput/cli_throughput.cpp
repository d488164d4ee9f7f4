// tralbex-cli throughput HOST: the Throughput page's run from a shell. Prints what the page's output
// window shows: the start line, a line per packet, failures, the end line and the summary.
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cli/registry.h"
#include "net/local_config.h"
#include "net/output.h"
#include "throughput/meter.h"

namespace tralbex::cli {

namespace {

RunState* gMeterInterruptTarget = nullptr;

void OnMeterInterrupt(int) {
  if (gMeterInterruptTarget) gMeterInterruptTarget->store(StopRequested);
}

struct ThroughputOptions {
  std::string host;
  bool tcp = false;
  std::optional<int> count, size, timeout, delay;
};

int RunThroughput(Context& context, const ThroughputOptions& o) {
  MeterSettings s;
  if (context.settings) s = LoadMeterSettings(*context.settings);
  s.useTcp = o.tcp ? 1 : 0;
  if (o.count) s.count = *o.count;
  if (o.size) s.size = *o.size;
  if (o.timeout) s.timeout = *o.timeout;
  if (o.delay) s.delay = *o.delay;
  s = ClampMeterSettings(s);
  const std::string host = CleanHostName(o.host);
  if (host.empty()) {
    std::fprintf(stderr, "throughput: no host given\n");
    return kExitUsage;
  }
  if (!s.useTcp) ComposeEchoPayload();

  StringOutput output([&context](std::string_view piece) { context.print(piece); });
  MeterStats stats;
  unsigned failed = 0;
  RunState state{Running};
  CallbackPage page([&](unsigned message, uintptr_t w, intptr_t l) -> intptr_t {
    if (message != WM_TOOL_RUNSTATE) return 0;
    MeterEvent e = HandleMeterReport(stats, w, l);
    if (e.kind == MeterEvent::kFailed) ++failed;
    if (!e.output.empty()) AppendOutput(&output, e.output);
    return 0;
  });
  AppendOutput(&output, MeterStartLine(host, s));
  MeterRequest request;
  request.host = host;
  request.settings = s;
  request.output = &output;
  request.page = &page;
  request.stop = &state;
  gMeterInterruptTarget = &state;
  auto previous = std::signal(SIGINT, OnMeterInterrupt);
  std::thread worker;
  bool started = StartMeter(std::move(request), &worker);
  if (started) worker.join();
  std::signal(SIGINT, previous);
  gMeterInterruptTarget = nullptr;
  if (!started) {
    std::fprintf(stderr, "throughput: thread creation failed\n");
    return kExitFailed;
  }
  const bool complete = stats.packets() == static_cast<unsigned>(s.count) && failed == 0;
  return complete ? kExitOk : kExitFailed;
}

}  // namespace

void RegisterThroughputCommand(Registry& registry) {
  auto options = std::make_shared<ThroughputOptions>();
  Command& command = registry.Add("throughput", "Measure round-trip throughput with ICMP echo or the TCP echo service");
  command.Positional("HOST", options->host, "Host name or IPv4 address").Required();
  command.Flag("--tcp", options->tcp, "Use the TCP echo service (port 7) instead of ICMP echo");
  command.Option("--count", options->count, "Packets to send (1 .. 100; below 1: 10)");
  command.Option("--size", options->size, "Largest packet, bytes (56 .. 16383)");
  command.Option("--timeout", options->timeout, "Wait for each packet, ms (at least 500)");
  command.Option("--delay", options->delay, "Pause between packets, ms (at least 100)");
  command.run = [options](Context& context) { return RunThroughput(context, *options); };
}

}  // namespace tralbex::cli
