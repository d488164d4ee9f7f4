// tralbex-cli snmp AGENT: the SNMP page's Get, Get Next and Get All Subitems from a shell, printing what
// the page's output window would show.
#include <chrono>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "net/output.h"
#include "snmp/mib.h"
#include "snmp/snmp_query.h"

namespace tralbex::cli {

namespace {

struct SnmpOptions {
  std::string agent;
  std::string community;
  bool communityGiven = false;
  std::string what;
  std::string version;
  bool get = false, next = false, walk = false;
  unsigned timeout = kSnmpReplyTimeoutMs;
};

const char* TagName(uint8_t tag) {
  switch (tag) {
    case kTagInteger: return "INTEGER";
    case kTagOctetString: return "OCTET STRING";
    case kTagNull: return "NULL";
    case kTagOid: return "OBJECT IDENTIFIER";
    case kTagIpAddress: return "IpAddress";
    case kTagCounter: return "Counter32";
    case kTagGauge: return "Gauge32";
    case kTagTimeTicks: return "TimeTicks";
    case kTagOpaque: return "Opaque";
    case kTagCounter64: return "Counter64";
    case kTagNoSuchObject: return "noSuchObject";
    case kTagNoSuchInstance: return "noSuchInstance";
    case kTagEndOfMibView: return "endOfMibView";
    default: return "unknown";
  }
}

// A row of the document: the binding's identifier, and the name and value the formatter wrote for it.
// Numbers of the integer types are JSON numbers when the formatter wrote them as plain numbers.
Json BindingJson(const SnmpBinding& binding, const SnmpFormatted& formatted) {
  std::string_view text = formatted.text;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  const std::size_t eq = text.find('=');
  const std::string name(eq == std::string_view::npos ? std::string_view() : text.substr(0, eq));
  const std::string value(eq == std::string_view::npos ? text : text.substr(eq + 1));
  Json row = Json::object();
  row["oid"] = binding.oid;
  row["name"] = JsonText(name);
  row["type"] = TagName(binding.valueTag);
  const bool integral = binding.valueTag == kTagInteger || binding.valueTag == kTagCounter ||
                        binding.valueTag == kTagGauge || binding.valueTag == kTagTimeTicks ||
                        binding.valueTag == kTagCounter64;
  long long signedValue = 0;
  unsigned long long unsignedValue = 0;
  const char* end = value.data() + value.size();
  if (integral && !value.empty() && std::from_chars(value.data(), end, signedValue).ptr == end) {
    row["value"] = signedValue;
  } else if (integral && !value.empty() && std::from_chars(value.data(), end, unsignedValue).ptr == end) {
    row["value"] = unsignedValue;
  } else if (binding.valueTag == kTagOctetString && value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    // The formatter quotes a text with blanks; the document's strings need no quotes.
    row["value"] = JsonText(std::string_view(value).substr(1, value.size() - 2));
  } else {
    row["value"] = JsonText(value);
  }
  return row;
}

const char* OutcomeText(SnmpOutcome outcome) {
  switch (outcome) {
    case SnmpOutcome::kAnswered: return "answered";
    case SnmpOutcome::kUnknownObject: return "unknown_object";
    case SnmpOutcome::kResolveFailed: return "resolve_failed";
    case SnmpOutcome::kCancelled: return "cancelled";
    case SnmpOutcome::kFailed: break;
  }
  return "failed";
}

// Collects the worker's pieces and hands them on together: a walk writes a row per reply, and one write
// to the terminal per row cost a walk of thousands of objects more than its requests did. What has
// gathered goes out after kFlushEvery at the latest, so a slow agent's rows still show as they come.
class BatchedPrint {
 public:
  explicit BatchedPrint(std::function<void(std::string_view)> print) : print_(std::move(print)) {}
  ~BatchedPrint() { Flush(); }
  void Add(std::string_view piece) {
    std::lock_guard lock(mutex_);
    pending_.append(piece);
    const auto now = std::chrono::steady_clock::now();
    if (pending_.size() >= kFlushBytes || now - last_ >= kFlushEvery) FlushLocked(now);
  }
  void Flush() {
    std::lock_guard lock(mutex_);
    FlushLocked(std::chrono::steady_clock::now());
  }

 private:
  static constexpr std::size_t kFlushBytes = 16384;
  static constexpr std::chrono::milliseconds kFlushEvery{100};
  void FlushLocked(std::chrono::steady_clock::time_point now) {
    last_ = now;
    if (pending_.empty()) return;
    print_(pending_);
    pending_.clear();
  }
  std::function<void(std::string_view)> print_;
  std::mutex mutex_;
  std::string pending_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

const char* ModeName(SnmpMode mode) {
  return mode == SnmpMode::kGet ? "get" : mode == SnmpMode::kGetNext ? "next" : "walk";
}

int RunSnmp(const SnmpOptions& options, Context& context) {
  if (options.get + options.next + options.walk > 1) {
    std::fprintf(stderr, "snmp: give only one of --get, --next and --walk\n");
    return kExitUsage;
  }
  const std::string host = CleanHostName(options.agent);
  if (host.empty()) {
    std::fprintf(stderr, "snmp: no agent given\n");
    return kExitUsage;
  }
  if (options.timeout == 0) {
    std::fprintf(stderr, "snmp: --timeout must be above 0\n");
    return kExitUsage;
  }
  // The page's last values are the defaults.
  SnmpSettings settings = context.settings ? SnmpSettings::Load(*context.settings) : SnmpSettings{};
  if (options.communityGiven) settings.community = options.community;
  if (!options.what.empty()) settings.what = options.what;
  if (options.get) settings.mode = SnmpMode::kGet;
  if (options.next) settings.mode = SnmpMode::kGetNext;
  if (options.walk) settings.mode = SnmpMode::kWalk;
  if (!options.version.empty()) ParseSnmpVersion(options.version, settings.version);
  settings.Clamp();

  SnmpRequest request;
  request.object = TranslateName(settings.what).value_or(settings.what);
  request.community = settings.community;
  request.host = host;
  request.mode = settings.mode;
  request.version = settings.version;
  request.timeoutMs = options.timeout;
  request.settings = context.settings;
  BatchedPrint print(context.print);
  StringOutput output([&](std::string_view piece) { print.Add(piece); });
  RunState state{Idle};
  SnmpSocketSlot socket;
  request.output = &output;
  request.runState = &state;
  request.socket = &socket;
  JsonReport report("snmp");
  if (context.json) {
    request.binding = [&report](const SnmpBinding& b, const SnmpFormatted& f) { report.rows.push_back(BindingJson(b, f)); };
  }
  // Ctrl-C is the page's Stop: the run ends with its cancelled line (and exit status 130).
  SnmpOutcome outcome = SnmpOutcome::kFailed;
  RunJob job;
  job.work = [&] {
    outcome = RunSnmpWorker(request);
    return static_cast<int>(outcome == SnmpOutcome::kAnswered ? kExitOk : kExitFailed);
  };
  job.stop = [&] {
    state.store(StopRequested);
    socket.Interrupt();
  };
  const int status = RunCommand(job);
  print.Flush();
  if (!context.json) return status;
  report.inputs["agent"] = JsonText(host);
  report.inputs["community"] = JsonText(settings.community);
  report.inputs["what"] = JsonText(settings.what);
  report.inputs["object"] = JsonText(request.object);
  report.inputs["mode"] = ModeName(settings.mode);
  report.inputs["version"] = SnmpVersionText(settings.version);
  report.inputs["timeout_ms"] = options.timeout;
  report.summary["result"] = OutcomeText(outcome);
  report.summary["objects"] = report.rows.size();
  // The output's last line says why a run failed (the agent's error status, our own failure line).
  std::string message;
  if (status != kExitOk) {
    message = JsonLines(output.Text(), true);
    message = message.substr(message.rfind('\n') == std::string::npos ? 0 : message.rfind('\n') + 1);
  }
  return report.Finish(status, message);
}

}  // namespace

void RegisterSnmpCommand(Registry& registry) {
  Command& command = registry.Add("snmp", "Ask an SNMP agent for a value, the next one, or a whole subtree");
  auto options = std::make_shared<SnmpOptions>();
  command.Positional("AGENT", options->agent, "Agent host name or address").Required();
  command.Option("--community", options->community, "Community (default: the page's last one)")
      .Given(&options->communityGiven);
  command.Option("--what", options->what,
                 "Object: *sysInfo, a MIB name such as sysDescr.0 or ifTable, or a dotted identifier "
                 "(default: the page's last one)");
  command.Flag("--get", options->get, "Get the object");
  command.Flag("--next", options->next, "Get the object that follows it");
  command.Flag("--walk", options->walk, "Get all objects of the subtree, tables one line per column");
  command.Option("--snmp-version", options->version, "Protocol version; 2c walks with GetBulk").OneOf({"1", "2c"}, true);
  command.Option("--timeout", options->timeout, "Wait for each reply at most this many ms").ShowDefault();
  command.json = true;
  command.run = [options](Context& context) { return RunSnmp(*options, context); };
}

}  // namespace tralbex::cli
