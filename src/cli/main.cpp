// tralbex-cli: runs the suite's engines from a shell and prints what a page would show.
#include <cstdio>
#include <mutex>
#include <string_view>

#include "cli/args.h"
#include "cli/registry.h"
#include "net/ini_settings.h"

#ifndef TRALBEX_VERSION
#define TRALBEX_VERSION "0"
#endif

namespace tralbex::cli {
// Generated from the subsystems' registrations: registers the command named `only` (every command when
// `only` is empty) and tells whether it found one.
bool RegisterCommands(Registry& registry, std::string_view only);
}

using namespace tralbex;

int main(int argc, char** argv) {
  cli::Registry registry("tralbex-cli",
                         "Tralbex command-line tools: each TOOL runs the engine of the page of the same name.");
  registry.SetVersion(TRALBEX_VERSION);
  bool crlf = false;
  registry.Root().Flag("--crlf", crlf, "Keep CR LF line ends in the output");
  bool json = false;
  registry.Root().Flag("--json", json, "Print one JSON document with the inputs, rows, summary and outcome");

  // The first word that is not an option names the tool; when it is one we know, only its options are
  // built. Anything else (help, a misspelt tool) gets every tool so the messages can list them.
  std::string_view tool = registry.ToolName(argc, argv);
  if (tool.empty() || !cli::RegisterCommands(registry, tool)) cli::RegisterCommands(registry, {});

  cli::ParseResult parsed = registry.Parse(argc, argv);
  if (parsed.outcome != cli::ParseResult::Outcome::kRun) {
    std::fputs(parsed.text.c_str(), parsed.outcome == cli::ParseResult::Outcome::kHelp ? stdout : stderr);
    return parsed.status;
  }
  if (!parsed.tool->run) return cli::kExitUsage;
  if (json && !parsed.tool->json) {
    std::fprintf(stderr, "%s: --json is not available for this tool\n", parsed.tool->Name());
    return cli::kExitUsage;
  }

  // The page defaults come from the user's settings file, read without Qt so the tools start at once.
  auto settings = IniSettingsStore::Load(UserSettingsPath());
  std::mutex printMutex;
  cli::Context context;
  context.settings = settings.get();
  context.crlf = crlf;
  context.json = json;
  context.print = [&](std::string_view text) {
    if (json) return;
    std::lock_guard lock(printMutex);
    std::string out = cli::TerminalText(text, crlf);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  };
  return parsed.tool->run(context);
}
