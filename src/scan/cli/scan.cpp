// tralbex-cli scan START END: the Scan page's sweep from a shell. Prints the sorted result lines, as the
// page's result text shows them at the end, and the "scan exit at" status line.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "icmp/echo.h"
#include "icmp/icmp_service.h"
#include "net/ini_settings.h"
#include "net/resolve.h"
#include "net/sinks.h"
#include "scan/scan.h"

namespace tralbex::cli {

namespace {

struct ScanOptions {
  std::string start, end;
  std::string services;
  bool servicesGiven = false;
  bool allIp = false, resolve = false, slow = false, raw = false;
  std::optional<int> timeout;
  std::string ports;
};

// "a.b.c.d" into its four bytes; false for anything else.
bool ParseAddress(const std::string& text, uint32_t& hostOrder) {
  uint32_t n = 0;
  if (!ParseDottedAddress(text, n)) return false;
  hostOrder = ntohl(n);
  return true;
}

bool ParsePorts(const std::string& text, int& first, int& last) {
  const auto dash = text.find('-');
  const std::string a = text.substr(0, dash), b = dash == std::string::npos ? a : text.substr(dash + 1);
  auto number = [](const std::string& t, int& v) {
    if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    v = std::stoi(t);
    return true;
  };
  return number(a, first) && number(b, last);
}

int Usage(const std::string& message) { return UsageError("scan", message); }

int RunScanCommand(Context& context, const ScanOptions& o) {
  uint32_t start = 0, end = 0;
  if (!ParseAddress(o.start, start)) return Usage("START \"" + o.start + "\" is not a dotted IPv4 address");
  if (!ParseAddress(o.end, end)) return Usage("END \"" + o.end + "\" is not a dotted IPv4 address");
  if ((start >> 16) != (end >> 16)) {
    return Usage("END must share its first two bytes with START: the scan sweeps the third bytes from START's to "
                 "END's and, within each, the fourth bytes from START's to END's");
  }
  ScanRangeFields fields;
  const unsigned values[6] = {start >> 24, (start >> 16) & 0xFF, (start >> 8) & 0xFF, start & 0xFF,
                              (end >> 8) & 0xFF, end & 0xFF};
  for (int i = 0; i < 6; ++i) fields.text[static_cast<std::size_t>(i)] = std::to_string(values[i]);
  ScanRange range;
  std::array<int, 6> clamped{};
  const RangeCheck check = CheckScanRange(fields, range, clamped);
  if (check != RangeCheck::kOk) return Usage(RangeCheckMessage(check));

  // The page's defaults: the "Scan" settings and the legacy profile's boxes.
  ScanSettings settings = context.settings ? LoadScanSettings(*context.settings) : ScanSettings{};
  const auto legacy = IniSettingsStore::Load(LegacyProfilePath());
  const ScanProfile profile = ReadScanProfile(*legacy);

  uint32_t options = profile.mask & (kScanServiceBits | kScanAllIp);
  if (o.servicesGiven) {
    uint32_t bits = 0;
    std::string bad;
    if (!ParseScanServices(o.services, bits, &bad)) {
      return Usage("unknown service \"" + bad + "\" (dns, echo, ftp, gopher, nntp, pop3, smtp, time, http, imap4)");
    }
    options = bits;  // with --services, only --all-ip lists hosts without services
  }
  if (o.allIp) options |= kScanAllIp;
  if (o.timeout) {
    if (*o.timeout < 0) return Usage("--timeout must not be negative");
    settings.timeout = *o.timeout;
  }
  settings.timeout = ClampScanTimeout(settings.timeout);
  if (!o.ports.empty()) {
    int first = 0, last = 0;
    std::string message;
    if (!ParsePorts(o.ports, first, last) || !CheckScanPorts(first, last, &message)) {
      return Usage("--ports " + o.ports + ": " +
                   (message.empty() ? std::string("expected FIRST-LAST, e.g. 1-1024") : message));
    }
    settings.port1 = first;
    settings.port2 = last;
    options |= kScanPortsBit;
  }

  int raw = o.raw ? 1 : 0;
  if (!o.raw) {
    MachineSettings machine = ReadMachineSettings();
    if (machine.rawSock && *machine.rawSock != 0) raw = 1;
  }
  const bool resolve = (options & kScanPortsBit) == 0 && (o.resolve || profile.resolve != 0);
  JsonReport report("scan");
  report.inputs["start"] = ScanStartText(range);
  report.inputs["end"] = ScanEndText(range);
  Json services = Json::array();
  for (const auto& service : kScanServices)
    if (options & service.bit) services.push_back(service.name);
  report.inputs["services"] = std::move(services);
  report.inputs["all_ip"] = (options & kScanAllIp) != 0;
  report.inputs["resolve"] = resolve;
  report.inputs["slow"] = o.slow;
  report.inputs["timeout_ms"] = static_cast<unsigned>(settings.timeout);
  report.inputs["ports"] = (options & kScanPortsBit) ? Json{{"first", settings.port1}, {"last", settings.port2}} : Json(nullptr);
  report.inputs["raw"] = raw != 0;
  if (raw == 0 && LoadIcmpLibrary() == 0) {
    if (context.json) return report.Finish(kExitFailed, IcmpServiceAdvice());
    std::fprintf(stderr, "%s\n", IcmpServiceAdvice().c_str());
    return kExitFailed;
  }

  RunState state{Running};
  ScanResults results;
  NullTrace trace;
  // On a terminal the address being started shows on stderr as the page's status line shows it.
  const bool progress = isatty(STDERR_FILENO) != 0;
  StringStatus status([progress](std::string_view text) {
    if (progress) std::fprintf(stderr, "\r%.*s\033[K", static_cast<int>(text.size()), text.data());
  });
  ScanJob job;
  job.range = range;
  job.options = options;
  job.resolve = resolve;
  job.slow = o.slow;
  job.timeout = static_cast<unsigned>(settings.timeout);
  job.port1 = settings.port1;
  job.port2 = settings.port2;
  job.raw = raw;
  job.trace = &trace;
  job.status = &status;
  job.runState = &state;
  job.results = &results;

  // With --json the listed hosts are kept as data too; the scan's threads report them in any order.
  std::mutex foundMutex;
  std::map<uint32_t, Json> found;  // by address in host order, as the result lines sort
  if (context.json) {
    job.found = [&](const ScanHostFound& host) {
      Json row = Json::object();
      row["address"] = FormatAddress(host.address);
      row["name"] = job.resolve ? Json(JsonText(host.name)) : Json(nullptr);
      row["services"] = host.services;
      if (options & kScanPortsBit) row["open_ports"] = host.openPorts;
      std::lock_guard lock(foundMutex);
      found[ntohl(host.address)] = std::move(row);
    };
  }

  // Ctrl-C stops the scan as the page's Stop does: it ends within about one time-out, still prints
  // what it found and exits with 130.
  ScanOutcome outcome;
  const int exitStatus = RunCommand(state, [&] {
    outcome = RunScan(job);
    return static_cast<int>(outcome.stopped || outcome.refused ? kExitFailed : kExitOk);
  });
  if (progress) std::fprintf(stderr, "\r\033[K");

  if (context.json) {
    for (auto& [address, row] : found) report.rows.push_back(std::move(row));
    report.summary["addresses"] = ScanAddressCount(range);
    report.summary["answered"] = outcome.hostsAnswered;
    report.summary["listed"] = report.rows.size();
    report.summary["stopped"] = outcome.stopped;
    report.summary["exit_at"] = std::to_string(range.a) + "." + std::to_string(range.b) + "." +
                                std::to_string(outcome.lastC) + "." + std::to_string(outcome.lastD);
    std::string message;
    if (outcome.refused) message = RangeCheckMessage(RangeCheck::kTooLarge);
    return report.Finish(exitStatus, message);
  }
  for (const auto& line : results.Lines()) context.print(line + "\r\n");
  context.print(ScanExitText(range, outcome.lastC, outcome.lastD) + "\r\n");
  return exitStatus;
}

}  // namespace

void RegisterScanCommand(Registry& registry) {
  auto o = std::make_shared<ScanOptions>();
  Command& command = registry.Add("scan", "Ping a range of addresses and probe the hosts that answer for services");
  command.Positional("START", o->start, "First address (a.b.c.d)").Required();
  command.Positional("END", o->end,
                     "Last address, same a.b: third bytes START..END, and within each fourth bytes START..END")
      .Required();
  command.Option("--services", o->services,
                 "Services to probe, comma-separated: dns,echo,ftp,gopher,nntp,pop3,smtp,time,http,imap4 "
                 "(default: the boxes of the legacy profile)")
      .Given(&o->servicesGiven);
  command.Flag("--all-ip", o->allIp, "List every host that answers the ping, with or without services");
  command.Flag("--resolve", o->resolve, "Add each host's name (reverse lookup) after a TAB");
  command.Flag("--slow", o->slow, "Slow network: twice the time-out for each connect");
  command.Option("--timeout", o->timeout, "Time-out of each ping and connect, ms (200 .. 60000)");
  command.Option("--ports", o->ports, "Probe every TCP port FIRST-LAST of each answering host instead of services");
  command.Flag("--raw", o->raw, "Ping through a raw ICMP socket (needs CAP_NET_RAW)");
  command.json = true;
  command.run = [o](Context& context) { return RunScanCommand(context, *o); };
}

}  // namespace tralbex::cli
