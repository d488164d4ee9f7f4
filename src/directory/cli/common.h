// What the directory commands of tralbex-cli share: a session run to its end with poll, Ctrl-C
// standing in for the Stop button.
#pragma once

#include <csignal>

#include <atomic>
#include <string>
#include <string_view>

#include "cli/registry.h"
#include "directory/session.h"
#include "directory/session_poll.h"

namespace tralbex::cli {

// Set by SIGINT; read by the running command.
inline std::atomic<bool> gDirectoryInterrupted{false};

// Ctrl-C asks the running operation to stop instead of killing the process, so the output still ends
// with its closing line.
inline void CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = [](int) { gDirectoryInterrupted.store(true); };
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

// Runs one Finger or Whois session and prints what the page would show. 0 when the server answered
// and closed, 1 otherwise.
inline int RunSessionCommand(Context& context, SessionMember member, std::string_view host,
                             std::string_view request) {
  StringOutput output([&context](std::string_view piece) { context.print(piece); });
  Session session(member, &output, nullptr);
  CatchInterrupt();
  StartSession(session, host, request);
  RunSession(session, &gDirectoryInterrupted);
  return session.LastEnd() == SessionEnd::Complete ? kExitOk : kExitFailed;
}

}  // namespace tralbex::cli
