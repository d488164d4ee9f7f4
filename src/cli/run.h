// How a tralbex-cli command runs: its engine on a worker thread, Ctrl-C standing in for the page's Stop
// button, and the exit status that tells a script what happened.
#pragma once

#include <functional>
#include <string_view>

#include "cli/args.h"
#include "net/sinks.h"

namespace tralbex::cli {

// The exit status of a run that Ctrl-C stopped (128 + SIGINT, as a shell reports it).
inline constexpr int kExitInterrupted = 130;

struct RunJob {
  // The run itself, on a worker thread; returns the exit status of a run that was not interrupted.
  std::function<int()> work;
  // Asks the run to stop; called on the waiting thread for every Ctrl-C.
  std::function<void()> stop;
  // Ping's rule: a run stopped by Ctrl-C keeps the status `work` returned (0 when replies came) instead
  // of kExitInterrupted.
  bool interruptKeepsStatus = false;
};

// Runs job.work on a worker thread and waits for it to end. Meanwhile Ctrl-C calls job.stop, so the
// run ends with its cancelled line. Returns the exit status (see RunJob).
int RunCommand(const RunJob& job);

// The common case: Ctrl-C stores StopRequested in `state`, as the page's Stop button does.
int RunCommand(RunState& state, std::function<int()> work, bool interruptKeepsStatus = false);

// A usage error found after parsing ("no host given"): "TOOL: MESSAGE" and the help hint on standard
// error. Returns kExitUsage.
int UsageError(std::string_view tool, std::string_view message);

}  // namespace tralbex::cli
