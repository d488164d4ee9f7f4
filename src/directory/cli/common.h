// What the directory commands of tralbex-cli share: a session run to its end with poll, Ctrl-C
// standing in for the Stop button.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "cli/registry.h"
#include "cli/run.h"
#include "directory/session.h"
#include "directory/session_poll.h"

namespace tralbex::cli {

// Runs one Finger or Whois session and prints what the page would show. 0 when the server answered
// and closed, 1 otherwise.
inline int RunSessionCommand(Context& context, SessionMember member, std::string_view host,
                             std::string_view request) {
  StringOutput output([&context](std::string_view piece) { context.print(piece); });
  Session session(member, &output, nullptr);
  // Ctrl-C ends the session with its cancelled line instead of killing the process.
  std::atomic<bool> cancel{false};
  RunJob job;
  job.work = [&] {
    StartSession(session, host, request);
    RunSession(session, &cancel);
    return static_cast<int>(session.LastEnd() == SessionEnd::Complete ? kExitOk : kExitFailed);
  };
  job.stop = [&cancel] { cancel.store(true); };
  return RunCommand(job);
}

}  // namespace tralbex::cli
