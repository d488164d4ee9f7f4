// tralbex-cli throughput HOST: the Throughput page's run from a shell. Prints what the page's output
// window shows: the start line, a line per packet, failures, the end line and the summary; or with
// --json one document with the inputs, a row per packet and the summary.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "net/local_config.h"
#include "net/output.h"
#include "net/resolve.h"
#include "net/texts.h"
#include "net/time_text.h"
#include "throughput/meter.h"

namespace tralbex::cli {

namespace {

struct ThroughputOptions {
  std::string host;
  bool tcp = false;
  std::optional<int> count, size, timeout, delay;
};

// Milliseconds with the two decimals the text shows, as a JSON number.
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
  JsonReport report("throughput");
  report.inputs["host"] = JsonText(host);
  report.inputs["address"] = Json();
  report.inputs["count"] = s.count;
  report.inputs["size"] = s.size;
  report.inputs["timeout"] = s.timeout;
  report.inputs["delay"] = s.delay;
  report.inputs["transport"] = s.useTcp ? "tcp" : "icmp";
  if (host.empty()) {
    const int status = UsageError("throughput", "no host given");
    return context.json ? report.Finish(status, "no host given") : status;
  }
  if (!s.useTcp) ComposeEchoPayload();
  // The packet sizes the worker goes through, so a failed packet's row still names its size.
  const std::vector<unsigned> sizes =
      MeterPacketSizes(static_cast<unsigned>(s.size), static_cast<unsigned>(s.count));

  StringOutput output([&context](std::string_view piece) { context.print(piece); });
  // What the worker writes itself (failures) goes to the output as well and is kept for the message.
  StringOutput workerLines([&output](std::string_view piece) { AppendOutput(&output, piece); });
  MeterStats stats;
  unsigned failed = 0;
  RunState state{Running};
  CallbackPage page([&](unsigned message, uintptr_t w, intptr_t l) -> intptr_t {
    if (message != WM_TOOL_RUNSTATE) return 0;
    MeterEvent e = HandleMeterReport(stats, w, l);
    if (e.kind == MeterEvent::kFailed) ++failed;
    if (!e.output.empty()) AppendOutput(&output, e.output);
    if (context.json && (e.kind == MeterEvent::kPacket || e.kind == MeterEvent::kFailed)) {
      const std::size_t index = report.rows.size();
      Json row = Json::object();
      row["seq"] = index + 1;
      if (e.kind == MeterEvent::kPacket) {
        row["bytes"] = e.packet.bytes;
        row["rtt_ms"] = JsonMicros(e.packet.micros);
        row["rate_bps"] = e.packet.rate;
        row["status"] = "Success";
      } else {
        row["bytes"] = index < sizes.size() ? Json(sizes[index]) : Json();
        row["rtt_ms"] = Json();
        row["rate_bps"] = Json();
        row["status"] = JsonText(ErrorText(e.error));
        row["code"] = e.error;
      }
      report.rows.push_back(std::move(row));
    }
    return 0;
  });
  AppendOutput(&output, MeterStartLine(host, s));
  MeterRequest request;
  request.host = host;
  request.settings = s;
  request.output = &workerLines;
  request.page = &page;
  request.stop = &state;
  // Ctrl-C stops the run before the next packet, as the page's Stop button does.
  const int exitStatus = RunCommand(state, [&] {
    RunMeter(std::move(request));
    const bool complete = stats.packets() == static_cast<unsigned>(s.count) && failed == 0;
    return static_cast<int>(complete ? kExitOk : kExitFailed);
  });
  if (!context.json) return exitStatus;

  uint32_t address = 0;
  int error = 0;
  // Not asked again after Ctrl-C: the stop may have come while the name server kept silent.
  if (exitStatus != kExitInterrupted && ResolveName(host, address, error))
    report.inputs["address"] = FormatAddress(address);
  const bool any = stats.packets() > 0;
  report.summary["packets"] = stats.packets();
  report.summary["failed"] = failed;
  report.summary["bytes"] = uint64_t{stats.totalBytes()} * 2;
  report.summary["total_ms"] = JsonMicros(stats.totalMicros());
  report.summary["average_bps"] = any ? Json(stats.average() * 8) : Json();
  report.summary["median_bps"] = any ? Json(stats.Median()) : Json();
  report.summary["average"] = any ? RateText(stats.average() * 8) : "no response";
  report.summary["median"] = RateText(stats.Median());
  // The worker's own lines say why a run failed (resolution, connection, a lost packet): the last one
  // is the message.
  std::string message;
  if (exitStatus != kExitOk) {
    std::string lines = workerLines.Text();
    while (!lines.empty() && (lines.back() == '\n' || lines.back() == '\r')) lines.pop_back();
    message = lines.substr(lines.find_last_of("\r\n") == std::string::npos ? 0 : lines.find_last_of("\r\n") + 1);
  }
  return report.Finish(exitStatus, message);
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
  command.json = true;
  command.run = [options](Context& context) { return RunThroughput(context, *options); };
}

}  // namespace tralbex::cli
