// tralbex-cli snmp AGENT: the SNMP page's Get, Get Next and Get All Subitems from a shell, printing what
// the page's output window would show.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/registry.h"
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
  StringOutput output([&](std::string_view piece) { context.print(piece); });
  RunState state{Idle};
  request.output = &output;
  request.runState = &state;
  return RunSnmpWorker(request) == SnmpOutcome::kAnswered ? kExitOk : kExitFailed;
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
  command.run = [options](Context& context) { return RunSnmp(*options, context); };
}

}  // namespace tralbex::cli
