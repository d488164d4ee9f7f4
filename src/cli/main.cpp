// tralbex-cli: runs the suite's engines from a shell and prints what a page would show.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string_view>

#include "cli/registry.h"
#include "net/ini_settings.h"

namespace tralbex::cli {
// Generated from the subsystems' registrations: registers the command named `only` (every command when
// `only` is empty) and tells whether it found one.
bool RegisterCommands(Registry& registry, std::string_view only);
}

using namespace tralbex;

int main(int argc, char** argv) {
  CLI::App app{"Tralbex command-line tools: each TOOL runs the engine of the page of the same name.", "tralbex-cli"};
  app.require_subcommand(1);
  bool crlf = false;
  app.add_flag("--crlf", crlf, "Keep CR LF line ends in the output");
  app.set_help_all_flag("--help-all", "Show the help of every tool");

  // The first word that is not an option names the tool; when it is one we know, only its options are
  // built. Anything else (help, a misspelt tool) gets every tool so the messages can list them.
  std::string_view tool;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') {
      tool = argv[i];
      break;
    }
  }
  cli::Registry registry(app);
  if (tool.empty() || !cli::RegisterCommands(registry, tool)) cli::RegisterCommands(registry, {});

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return cli::kExitUsage;
  }

  // The page defaults come from the user's settings file, read without Qt so the tools start at once.
  auto settings = IniSettingsStore::Load(UserSettingsPath());
  std::mutex printMutex;
  cli::Context context;
  context.settings = settings.get();
  context.crlf = crlf;
  context.print = [&](std::string_view text) {
    std::lock_guard lock(printMutex);
    std::string out = cli::TerminalText(text, crlf);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  };
  for (auto& command : registry.Commands()) {
    if (command->app->parsed() && command->run) return command->run(context);
  }
  return cli::kExitUsage;
}
