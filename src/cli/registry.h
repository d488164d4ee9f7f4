// How a subsystem adds its tool to tralbex-cli: a Register function (named in its CMakeLists with
// tralbex_add_cli_command) adds a CLI11 subcommand and the action that runs it.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/settings.h"

namespace tralbex::cli {

// Exit status of a tool run: 0 the operation got its answer, 1 it ran but failed, 2 usage error.
enum Exit : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// What every command may use while it runs.
struct Context {
  SettingsStore* settings = nullptr;  // the user's settings (defaults of the pages)
  bool crlf = false;                  // keep CR LF line ends in the output
  // Writes text that a page's output window would show: made printable, CR LF turned into LF unless
  // --crlf was given. Safe to call from worker threads (writes are serialised).
  std::function<void(std::string_view)> print;
};

struct Command {
  CLI::App* app = nullptr;
  // Runs the command after parsing; returns the exit status.
  std::function<int(Context&)> run;
};

class Registry {
 public:
  explicit Registry(CLI::App& root) : root_(root) {}
  // Adds subcommand `name`; the caller adds its options to the returned app and sets `run`.
  Command& Add(const std::string& name, const std::string& description);
  std::vector<std::unique_ptr<Command>>& Commands() { return commands_; }

 private:
  CLI::App& root_;
  std::vector<std::unique_ptr<Command>> commands_;
};

// Converts output-window text for a terminal: CR LF to LF (unless crlf), other control bytes and bytes
// above 126 shown as <n>, tabs kept.
std::string TerminalText(std::string_view text, bool crlf);

}  // namespace tralbex::cli
