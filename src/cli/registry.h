// How a subsystem adds its tool to tralbex-cli: a Register function (named in its CMakeLists with
// tralbex_add_cli_command) adds a command with its arguments (cli/args.h) and the action that runs it.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "cli/args.h"
#include "net/settings.h"

namespace tralbex::cli {

// What every command may use while it runs.
struct Context {
  SettingsStore* settings = nullptr;  // the user's settings (defaults of the pages)
  bool crlf = false;                  // keep CR LF line ends in the output
  bool json = false;                  // --json: print nothing but the run's JSON document at the end
  // Writes text that a page's output window would show: made printable, CR LF turned into LF unless
  // --crlf was given. Safe to call from worker threads (writes are serialised). With --json it writes
  // nothing, so the document is the only thing on standard output.
  std::function<void(std::string_view)> print;
};

// Converts output-window text for a terminal: CR LF to LF (unless crlf), other control bytes and bytes
// above 126 shown as <n>, tabs kept.
std::string TerminalText(std::string_view text, bool crlf);

}  // namespace tralbex::cli
