// tralbex-cli time SERVER... --offset N --protocol time|sntp --once
// tralbex-cli settime HOST [OFFSET] --protocol time|sntp --dry-run
#include <cstdio>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "net/escape.h"
#include "net/output.h"
#include "net/text_ids.h"
#include "net/texts.h"
#include "time/clock_setter.h"
#include "time/settime.h"
#include "time/time_monitor.h"
#include "time/time_value.h"

namespace tralbex::cli {

namespace {

// The list takes this many servers on one command line.
constexpr int kMaxServers = 16;

std::string HeaderLine() {
  std::string line;
  // Appended piece by piece: GCC 12 at -O3 misreads a literal plus a temporary as an overlapping copy.
  for (unsigned i = 0; i < kTimeColumns; ++i) {
    if (i) line += '\t';
    line += LoadText(text_id::kTimeColumnServer + i);
  }
  return line + "\r\n";
}

std::string RowLine(TimeServerItem& item) {
  TimeRowTexts row = FormatTimeRow(item);
  std::string line;
  for (int i = 0; i < kTimeColumns; ++i) {
    if (i) line += '\t';
    line += EscapeText(row.cells[i], kEscapeOneLineUtf8);
  }
  return line + "\r\n";
}

// One server's answer as a document row. offset_ms is the server's time (with the offset) minus ours,
// so a positive value means our clock is behind.
Json TimeRowJson(const TimeServerItem& item, const TimeAnswer& answer, int round) {
  const bool ok = item.status == 0;
  const bool sntp = item.protocol == TimeProtocol::kSntp;
  const int64_t remoteMs = answer.serverMs + static_cast<int64_t>(item.offset) * kSecondsPerOffsetUnit * 1000;
  Json row = Json::object();
  row["round"] = round;
  row["server"] = JsonText(item.name);
  row["protocol"] = TimeProtocolName(item.protocol);
  row["remote_time"] = ok ? Json(JsonUtcTime(remoteMs)) : Json(nullptr);
  row["offset_ms"] = ok ? Json(remoteMs - answer.localMs) : Json(nullptr);
  row["delay_ms"] = ok && sntp ? Json(item.delayMs) : Json(nullptr);
  row["stratum"] = ok && sntp ? Json(item.stratum) : Json(nullptr);
  row["status_code"] = item.status;
  row["status"] = JsonText(TimeStatusText(item));
  return row;
}

struct TimeOptions {
  std::vector<std::string> servers = std::vector<std::string>(kMaxServers);
  std::optional<int> offset;
  std::string protocol;
  bool once = false;
};

int RunTime(Context& context, const TimeOptions& options) {
  TimeSettings settings = LoadTimeSettings(*context.settings);
  int offset = options.offset.value_or(settings.offset);
  if (offset < kOffsetMin || offset > kOffsetMax) {
    std::fprintf(stderr, "time: --offset must be from -1200 to 1200 (hundredths of an hour)\n");
    return kExitUsage;
  }
  TimeProtocol protocol = settings.protocol;
  if (!options.protocol.empty()) ParseTimeProtocol(options.protocol, protocol);
  std::vector<TimeServerItem> items;
  for (const std::string& typed : options.servers) {
    std::string name = CleanHostName(typed);
    if (name.empty()) continue;
    TimeServerItem item;
    item.name = name;
    item.offset = offset;
    item.protocol = protocol;
    items.push_back(item);
  }
  if (items.empty()) {
    std::fprintf(stderr, "time: no server given\n");
    return kExitUsage;
  }
  JsonReport report("time");
  report.inputs["servers"] = Json::array();
  for (const auto& item : items) report.inputs["servers"].push_back(JsonText(item.name));
  report.inputs["offset"] = offset;
  report.inputs["protocol"] = TimeProtocolName(protocol);
  report.inputs["once"] = options.once;
  context.print(HeaderLine());
  // Ctrl-C is how a run that asks again every minute usually ends, so, as with ping, the status says how
  // the last round went. The round in progress finishes (each query is bounded by its time-out) and is
  // printed; no other starts.
  std::atomic<bool> interrupted{false};
  int round = 0;
  int failedRows = 0;
  bool allGood = true;
  RunJob job;
  job.stop = [&interrupted] { interrupted.store(true); };
  job.interruptKeepsStatus = true;
  job.work = [&] {
    for (;;) {
      // The servers are asked at once, each on its own thread, as the page does.
      std::vector<TimeAnswer> answers(items.size());
      std::vector<std::thread> threads;
      RunState runState{Running};
      for (std::size_t i = 0; i < items.size(); ++i) {
        threads.emplace_back([&, i] {
          TimeRequest request;
          request.host = items[i].name;
          request.protocol = items[i].protocol;
          request.stop = &runState;
          answers[i] = QueryTime(request);
        });
      }
      for (auto& t : threads) t.join();
      allGood = true;
      ++round;
      for (std::size_t i = 0; i < items.size(); ++i) {
        ApplyTimeAnswer(items[i], answers[i]);
        allGood = allGood && items[i].status == 0;
        if (items[i].status != 0) ++failedRows;
        if (context.json) report.rows.push_back(TimeRowJson(items[i], answers[i], round));
        context.print(RowLine(items[i]));
      }
      if (options.once) break;
      // Then once a minute until Ctrl-C.
      for (int s = 0; s < kTimeQueryInterval * 10 && !interrupted.load(); ++s)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (interrupted.load()) break;
    }
    return static_cast<int>(allGood ? kExitOk : kExitFailed);
  };
  const int status = RunCommand(job);
  if (!context.json) return status;
  report.summary["rounds"] = round;
  report.summary["answered"] = static_cast<int>(report.rows.size()) - failedRows;
  report.summary["failed"] = failedRows;
  report.summary["interrupted"] = interrupted.load();
  return report.Finish(status, allGood ? "" : "a server did not answer in the last round");
}

struct SetTimeOptions {
  std::string host;
  std::string offset;
  std::string protocol;
  bool dryRun = false;
};

int RunSetTimeCommand(Context& context, const SetTimeOptions& options) {
  // The same rules as the program's -settime command line.
  std::string line = "-settime " + options.host;
  if (!options.offset.empty()) line += " " + options.offset;
  if (!options.protocol.empty()) line += " --protocol " + options.protocol;
  SetTimeCommand command;
  SetTimeParse parse = ParseSetTimeCommandLine(line, command);
  if (parse == SetTimeParse::kNotSelected || options.host.find(' ') != std::string::npos) {
    std::fprintf(stderr, "settime: no host given\n");
    return kExitUsage;
  }
  if (parse != SetTimeParse::kRun) {
    std::fprintf(stderr, "settime: %s", TerminalText(SetTimeParseMessage(parse, command), false).c_str());
    return kExitUsage;
  }
  if (!command.protocolGiven) command.protocol = LoadTimeSettings(*context.settings).protocol;
  SystemClockSetter clock;
  SetTimeOutcome outcome;
  // Ctrl-C stops the query and nothing is set. A clock set just before it is reported as set.
  RunState state{Running};
  TimeRequest base;
  base.stop = &state;
  bool stopped = false;
  RunJob job;
  job.stop = [&state] { state.store(StopRequested); };
  job.interruptKeepsStatus = true;
  job.work = [&] {
    outcome = RunSetTime(command, options.dryRun ? nullptr : &clock, base);
    stopped = outcome.exitCode != 0 && state.load() == StopRequested;
    return static_cast<int>(outcome.exitCode == 0 ? kExitOk : stopped ? kExitInterrupted : kExitFailed);
  };
  const int status = RunCommand(job);
  // The query's failure line would blame the server for the stop.
  if (stopped) outcome.message.clear();
  if (context.json) {
    JsonReport report("settime");
    report.inputs["host"] = JsonText(command.host);
    report.inputs["offset"] = command.offset;
    report.inputs["protocol"] = TimeProtocolName(command.protocol);
    report.inputs["dry_run"] = options.dryRun;
    report.summary["set"] = status == kExitOk && !options.dryRun;
    report.summary["time"] = status == kExitOk ? Json(JsonUtcTime(outcome.secondsSet * 1000)) : Json(nullptr);
    report.summary["seconds_since_1970"] = status == kExitOk ? Json(outcome.secondsSet) : Json(nullptr);
    report.summary["message"] = JsonLines(outcome.message, true);
    return report.Finish(status, status == kExitOk ? "" : JsonLines(outcome.message, true));
  }
  if (outcome.exitCode == 0)
    context.print(outcome.message);
  else
    std::fprintf(stderr, "%s", TerminalText(outcome.message, context.crlf).c_str());
  return status;
}

}  // namespace

void RegisterTimeCommand(Registry& registry) {
  Command& command = registry.Add("time", "Ask time servers for their time and compare it with this computer's clock");
  auto options = std::make_shared<TimeOptions>();
  command.Positional("server", options->servers[0], "Time server (name or address); up to 16 may follow").Required();
  for (int i = 1; i < kMaxServers; ++i) command.Positional("server", options->servers[i], "");
  command.Option("--offset", options->offset,
                 "Hundredths of an hour added to the servers' time, -1200..1200 (default: the Time setting Offset)");
  command.Option("--protocol", options->protocol, "time (RFC 868, TCP 37) or sntp (RFC 4330, UDP 123)")
      .OneOf({"time", "sntp"});
  command.Flag("--once", options->once, "Ask each server once and exit (otherwise again every minute)");
  command.json = true;
  command.run = [options](Context& context) { return RunTime(context, *options); };
}

void RegisterSetTimeCommand(Registry& registry) {
  Command& command = registry.Add("settime", "Set this computer's clock from a time server");
  auto options = std::make_shared<SetTimeOptions>();
  command.Positional("host", options->host, "Time server (name or address)").Required();
  command.Positional("offset", options->offset,
                     "Hundredths of an hour added to the server's time, -1200..+1200 (a negative one after --)");
  command.Option("--offset", options->offset, "The offset as an option: --offset -500");
  command.Option("--protocol", options->protocol, "time (RFC 868, TCP 37) or sntp (RFC 4330, UDP 123)")
      .OneOf({"time", "sntp"});
  command.Flag("--dry-run", options->dryRun, "Print the time that would be set and change nothing");
  command.json = true;
  command.run = [options](Context& context) { return RunSetTimeCommand(context, *options); };
}

}  // namespace tralbex::cli
