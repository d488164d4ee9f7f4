// tralbex-cli lookup: the Lookup page's engine from a shell.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/registry.h"
#include "cli/run.h"
#include "dns/lookup.h"
#include "net/output.h"

namespace tralbex::cli {

namespace {

// Everything the engine writes, replaced or appended, goes straight to the terminal.
class PrintingOutput final : public OutputWindow {
 public:
  explicit PrintingOutput(Context& context) : context_(context) {}
  void Insert(std::string_view piece, std::size_t) override { context_.print(piece); }
  void SetText(std::string_view text) override { context_.print(text); }
  std::string Text() const override { return {}; }
  std::size_t Length() const override { return 0; }  // nothing kept, so nothing to trim
  bool Alive() const override { return true; }

 private:
  Context& context_;
};

struct LookupOptions {
  std::string name;
  std::string server = std::string(kStackServer);
  std::string type = "A";
  bool verbose = false;
};

}  // namespace

void RegisterLookupCommand(Registry& registry) {
  auto options = std::make_shared<LookupOptions>();
  Command& command = registry.Add("lookup", "Look a name or address up, or list a zone, through a DNS server");
  command.Positional("NAME", options->name, "Name or IP address to look up (the zone for --type ZONE)").Required();
  command.Option("--server", options->server, "DNS server name or address; \"(stack)\" asks the system resolver")
      .ShowDefault();
  std::vector<std::string_view> types;
  types.reserve(kLookupQueryTypes.size());
  for (const auto& t : kLookupQueryTypes) types.emplace_back(t.option);
  command.Option("--type", options->type, "Query type").OneOf(std::move(types), true).ShowDefault();
  command.Flag("--verbose", options->verbose, "Print the whole reply: header, question and every section");

  command.run = [options](Context& context) -> int {
    const std::string name = CleanHostName(options->name);
    if (name.empty()) return UsageError("lookup", "no name to look up");
    PrintingOutput out(context);
    RunState state{Running};
    if (options->server.empty() || options->server == kStackServer) {
      return RunCommand(state, [&] {
        return static_cast<int>(ResolverLookup(name, &out, nullptr) == LookupOutcome::Answered ? kExitOk : kExitFailed);
      });
    }

    uint16_t type = kLookupQueryTypes[0].type;
    for (const auto& t : kLookupQueryTypes)
      if (options->type == t.option) type = t.type;  // the parser stores the type spelt as listed
    LookupRequest request;
    request.output = &out;
    request.server = options->server;
    request.name = name;
    request.queryType = type;
    request.verbose = options->verbose;
    request.runState = &state;
    return RunCommand(state, [&] {
      return static_cast<int>(LookupWorker(request) == LookupOutcome::Answered ? kExitOk : kExitFailed);
    });
  };
}

}  // namespace tralbex::cli
