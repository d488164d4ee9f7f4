// What the directory commands of tralbex-cli share: a session run to its end with poll, Ctrl-C
// standing in for the Stop button.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "cli/json_out.h"
#include "cli/registry.h"
#include "cli/run.h"
#include "directory/session.h"
#include "directory/session_poll.h"

namespace tralbex::cli {

// The "end" value of a session's JSON summary.
inline const char* SessionEndName(SessionEnd end) {
  switch (end) {
    case SessionEnd::Complete: return "complete";
    case SessionEnd::Cancelled: return "cancelled";
    case SessionEnd::TimedOut: return "timed_out";
    case SessionEnd::Failed: return "failed";
    case SessionEnd::None: break;
  }
  return "none";
}

// Runs one Finger or Whois session (`server` is the host it asks, for the document) and prints what the page would show, or with --json fills in
// `report`'s summary (server, port, response, bytes, end) and prints the document. 0 when the server
// answered and closed, 1 otherwise.
inline int RunSessionCommand(Context& context, SessionMember member, std::string_view host,
                             std::string_view request, std::string_view server, JsonReport& report) {
  StringOutput output([&context](std::string_view piece) { context.print(piece); });
  Session session(member, &output, nullptr);
  std::string response, notes;
  if (context.json) {
    Session::Tap tap;
    tap.received = [&response](std::string_view bytes) { response.append(bytes); };
    tap.notes = [&notes](std::string_view text) { notes.append(text); };
    session.SetTap(std::move(tap));
  }
  // Ctrl-C ends the session with its cancelled line instead of killing the process.
  std::atomic<bool> cancel{false};
  RunJob job;
  job.work = [&] {
    StartSession(session, host, request);
    RunSession(session, &cancel);
    return static_cast<int>(session.LastEnd() == SessionEnd::Complete ? kExitOk : kExitFailed);
  };
  job.stop = [&cancel] { cancel.store(true); };
  const int status = RunCommand(job);
  if (!context.json) return status;
  report.summary["server"] = JsonText(server);
  report.summary["port"] = session.port();
  report.summary["end"] = SessionEndName(session.LastEnd());
  report.summary["bytes"] = response.size();
  report.summary["response"] = JsonText(response);
  std::string message = JsonLines(notes, true);
  if (message.empty() && session.LastEnd() == SessionEnd::TimedOut) message = "the server stayed silent too long";
  if (message.empty() && status != kExitOk) message = SessionEndName(session.LastEnd());
  return report.Finish(status, status == kExitOk ? std::string() : message);
}

}  // namespace tralbex::cli
