// Ctrl-C for a tralbex-cli run in the integration tests, sent only once the program can take it.
#pragma once

#include <string>
#include <vector>

namespace tralbex::testing {

// Shell words that wait, at most 10 s, until the process $pid has taken SIGINT over: the run helper
// blocks it for the descriptor it waits on and no longer ignores it (a script's background job starts
// with it ignored). A SIGINT sent before would be lost, or would end the program without its cancelled
// line, when it starts slowly (the sanitizers on a busy machine). They also stop waiting when $pid ends.
inline constexpr const char* kWaitUntilInterruptTaken =
    "n=0; while [ $n -lt 500 ]; do "
    "set -- $(awk '/^State/{s=$2} /^SigBlk/{b=$2} /^SigIgn/{i=$2} END{print s, b, i}' /proc/$pid/status 2>/dev/null); "
    "[ $# -ne 3 ] || [ \"$1\" = Z ] && break; "
    "[ $(( 0x$2 & 2 )) -ne 0 ] && [ $(( 0x$3 & 2 )) -eq 0 ] && break; sleep 0.02; n=$((n+1)); done; ";

// The command line (for Netns::Exec) that starts `argv` in the background of a shell, sends it SIGINT
// `seconds` after it has taken the signal over, and exits with its status.
inline std::vector<std::string> InterruptedCommand(const std::vector<std::string>& argv, const std::string& seconds) {
  std::vector<std::string> command = {
      "sh", "-c", std::string("\"$@\" & pid=$!; ") + kWaitUntilInterruptTaken + "sleep " + seconds + "; kill -INT $pid; wait $pid",
      "sh"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace tralbex::testing
