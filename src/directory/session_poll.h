// Drives a Finger/Whois session with poll() on the calling thread (the CLI and the tests; the pages
// use socket notifiers instead).
#pragma once

#include <atomic>

#include "directory/session.h"

namespace tralbex {

// Cancel requests are looked at least this often.
inline constexpr int kSessionPollSliceMs = 100;

// Feeds the session's socket events until it ends. When `cancel` (may be null) turns true the session
// is cancelled as the Stop button would.
void RunSession(Session& session, const std::atomic<bool>* cancel = nullptr);

}  // namespace tralbex
