// tralbex-cli info HOST --whois-server S --domain-whois-server S
#include <cstdio>
#include <memory>
#include <string>

#include "cli/json_out.h"
#include "cli/registry.h"
#include "directory/cli/common.h"
#include "directory/host_info.h"
#include "icmp/echo.h"
#include "directory/servers.h"
#include "net/output.h"
#include "net/raw_sock.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex::cli {

namespace {

// The form as the Info page shows it, one "Label:<tab>value" line per value.
std::string FormText(const HostInfoForm& form) {
  std::string out;
  auto field = [&out](unsigned label, const std::string& value) { out += LoadText(label) + "\t" + value + "\r\n"; };
  field(5164, form.officialName());
  for (const auto& a : form.addresses()) field(5170, a);
  for (const auto& a : form.aliases()) field(5171, a);
  const WhoisForm& w = form.whois();
  field(5165, w.domainName);
  field(5166, w.recordUpdated);
  field(5167, w.databaseUpdated);
  field(5168, w.recordCreated);
  for (const auto& [address, name] : w.servers) field(5172, address + "\t" + name);
  out += LoadText(text_id::kInfoContactLabel) + "\r\n";
  std::string_view contact = w.contact;
  while (contact.ends_with("\r\n")) contact.remove_suffix(2);
  while (!contact.empty()) {
    std::size_t end = contact.find("\r\n");
    std::string_view line = contact.substr(0, end);
    // Appended piece by piece: GCC 12 at -O3 misreads a literal plus a temporary as an overlapping copy.
    out += '\t';
    out += line;
    out += "\r\n";
    if (end == std::string_view::npos) break;
    contact.remove_prefix(end + 2);
  }
  out += "Status:\t" + form.status() + "\r\n";
  return out;
}

// The form as the document's summary: the same fields, typed.
Json FormJson(const HostInfoForm& form, const std::string& outputText) {
  Json summary = Json::object();
  auto list = [](const std::vector<std::string>& values) {
    Json out = Json::array();
    for (const auto& v : values) out.push_back(JsonText(v));
    return out;
  };
  summary["official_name"] = JsonText(form.officialName());
  summary["addresses"] = list(form.addresses());
  summary["aliases"] = list(form.aliases());
  const WhoisForm& w = form.whois();
  summary["domain_name"] = JsonText(w.domainName);
  summary["record_updated"] = JsonText(w.recordUpdated);
  summary["database_updated"] = JsonText(w.databaseUpdated);
  summary["record_created"] = JsonText(w.recordCreated);
  Json servers = Json::array();
  for (const auto& [address, name] : w.servers) servers.push_back({{"address", JsonText(address)}, {"name", JsonText(name)}});
  summary["name_servers"] = std::move(servers);
  summary["contact"] = JsonLines(w.contact, true);
  summary["status"] = JsonText(form.status());
  summary["output"] = JsonLines(outputText);
  return summary;
}

}  // namespace

void RegisterInfoCommand(Registry& registry) {
  Command& command = registry.Add("info", "Gather a host's names, addresses, reachability and registration record");
  struct Options {
    std::string host;
    std::string whoisServer;
    std::string domainWhoisServer;
  };
  auto options = std::make_shared<Options>();
  command.Positional("host", options->host, "Host name or IP address").Required();
  command.Option("--whois-server", options->whoisServer,
                 "The IP address registry's whois server (default: the Info setting WhoisServer)");
  command.Option("--domain-whois-server", options->domainWhoisServer,
                 "The domain-name registry's whois server (default: the Info setting DomainWhoisServer)");
  command.json = true;
  command.run = [options](Context& context) {
    std::string host = CleanHostName(options->host);
    if (host.empty()) return UsageError("info", "no host given");
    StringOutput output([&context](std::string_view piece) { context.print(piece); });
    RunState runState{Idle};
    HostInfoForm form;
    CallbackPage page([&](unsigned message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
      form.Handle(message, wParam, lParam, [&output] { return output.Text(); });
      return 0;
    });
    InfoRequest request;
    request.whoisServer = options->whoisServer.empty() ? InfoWhoisServer(context.settings) : options->whoisServer;
    request.domainWhoisServer =
        options->domainWhoisServer.empty() ? InfoDomainWhoisServer(context.settings) : options->domainWhoisServer;
    request.whoisServer = CleanHostName(request.whoisServer);
    request.domainWhoisServer = CleanHostName(request.domainWhoisServer);
    request.host = host;
    // Before the run: the request moves to the worker.
    JsonReport report("info");
    if (context.json) {
      report.inputs["host"] = JsonText(host);
      report.inputs["whois_server"] = JsonText(request.whoisServer);
      report.inputs["domain_whois_server"] = JsonText(request.domainWhoisServer);
    }
    request.output = &output;
    request.page = &page;
    request.runState = &runState;
    request.echo = EchoOnce;
    ChooseInfoEcho(request, ConfiguredRawSock(ReadMachineSettings(), *context.settings), ProbeIcmpAccess(), "");
    AppendOutput(&output, InfoStartLine(host));
    runState.store(Running);
    bool started = true;
    RunJob job;
    job.work = [&] {
      std::thread worker;
      if (!StartHostInfo(std::move(request), worker)) {
        started = false;
        return static_cast<int>(kExitFailed);
      }
      while (runState.load() != Idle || !form.ended()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      worker.join();
      return static_cast<int>(form.error() ? kExitFailed : kExitOk);
    };
    // Ctrl-C asks the worker to stop, as the Stop button does; the form so far is still printed.
    job.stop = [&runState] {
      int running = Running;
      runState.compare_exchange_strong(running, StopRequested);
    };
    const int status = RunCommand(job);
    if (!started) {
      if (context.json) return report.Finish(kExitFailed, LoadText(text_id::kThreadCreationFailed));
      std::fprintf(stderr, "info: %s\n", LoadText(text_id::kThreadCreationFailed).c_str());
      return static_cast<int>(kExitFailed);
    }
    if (context.json) {
      report.summary = FormJson(form, output.Text());
      return report.Finish(status, status == kExitOk ? std::string() : form.status());
    }
    context.print("\r\n");
    context.print(FormText(form));
    return status;
  };
}

}  // namespace tralbex::cli
