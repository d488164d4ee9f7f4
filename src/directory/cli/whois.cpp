// tralbex-cli whois TEXT --server S
#include <cstdio>
#include <memory>
#include <string>

#include "directory/cli/common.h"
#include "directory/servers.h"
#include "net/output.h"

namespace tralbex::cli {

void RegisterWhoisCommand(Registry& registry) {
  Command& command = registry.Add("whois", "Ask a whois server about a name, a network or a handle");
  struct Options {
    std::string text;
    std::string server;
  };
  auto options = std::make_shared<Options>();
  command.Positional("text", options->text, "The search text, sent as it is").Required();
  command.Option("--server", options->server, "The whois server (default: the first built-in server of the Whois page)");
  command.json = true;
  command.run = [options](Context& context) {
    std::string server = options->server;
    if (server.empty()) server = BuiltInWhoisServers(context.settings).front();
    server = CleanHostName(server);
    if (server.empty()) return UsageError("whois", "no server given");
    JsonReport report("whois");
    report.inputs["query"] = JsonText(options->text);
    report.inputs["server"] = JsonText(server);
    return RunSessionCommand(context, SessionMember::Whois, server, options->text, server, report);
  };
}

}  // namespace tralbex::cli
