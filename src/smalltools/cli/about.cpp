// tralbex-cli about: the About page's client information report.
#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "smalltools/about_report.h"

namespace tralbex::cli {

namespace {

// The report's figures, typed; what could not be read is null (an empty list for the lists).
Json AboutJson(const AboutFacts& f) {
  auto text = [](const std::string& value) { return value.empty() ? Json(nullptr) : Json(JsonText(value)); };
  Json summary = Json::object();
  summary["sockets_description"] = JsonText(f.sockets.description);
  summary["sockets_status"] = JsonText(f.sockets.systemStatus);
  summary["sockets_version"] = std::to_string(f.sockets.versionMajor) + "." + std::to_string(f.sockets.versionMinor);
  summary["sockets_high_version"] = std::to_string(f.sockets.highMajor) + "." + std::to_string(f.sockets.highMinor);
  summary["max_sockets"] = f.sockets.maxSockets;
  summary["max_udp_datagram"] = f.sockets.maxUdpDatagram;
  summary["host_name"] = text(f.hostName);
  summary["host_address"] = text(f.hostAddress);
  summary["domain"] = text(f.domain);
  summary["name_servers"] = Json::array();
  for (const auto& ns : f.nameServers) summary["name_servers"].push_back(JsonText(ns));
  summary["gateway"] = text(f.gateway);
  summary["mask"] = text(f.mask);
  summary["mtu"] = f.mtu > 0 ? Json(f.mtu) : Json(nullptr);
  summary["available_memory_kb"] = f.availableMemoryKb > 0 ? Json(f.availableMemoryKb) : Json(nullptr);
  return summary;
}

}  // namespace

void RegisterAboutCommand(Registry& registry) {
  Command& c = registry.Add("about", "Print the client information report of the About page");
  c.json = true;
  c.run = [](Context& context) {
    RunState state{Running};
    AboutFacts facts;
    const int status = RunCommand(state, [&] {
      facts = GatherAboutFacts();
      context.print(BuildAboutReport(facts));
      return static_cast<int>(kExitOk);
    });
    if (!context.json) return status;
    JsonReport report("about");
    // One row per local file system, as the report lists them.
    for (const auto& fs : facts.fileSystems) {
      report.rows.push_back({{"mount_point", JsonText(fs.mountPoint)},
                             {"available", fs.available},
                             {"free_kb", fs.available ? Json(fs.freeKb) : Json(nullptr)}});
    }
    report.summary = AboutJson(facts);
    return report.Finish(status);
  };
}

}  // namespace tralbex::cli
