#include "directory/session_poll.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace tralbex {

void RunSession(Session& session, const std::atomic<bool>* cancel) {
  while (session.Active()) {
    if (cancel && cancel->load()) {
      SessionHandler(session, SessionEvent::Cancel);
      break;
    }
    unsigned left = session.TimeoutMs();
    if (left == 0) {
      SessionHandler(session, SessionEvent::TimedOut);
      continue;
    }
    pollfd p{};
    p.fd = session.Fd();
    p.events = session.Waiting() == SessionWait::Writable ? POLLOUT : POLLIN;
    int slice = static_cast<int>(std::min<unsigned>(left, kSessionPollSliceMs));
    int rc = ::poll(&p, 1, slice);
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) continue;  // slice over: look at cancel and the deadline again
    // Errors and hang-ups (and a failed poll) are reported as the awaited event: the socket call tells what happened.
    SessionHandler(session, session.Waiting() == SessionWait::Writable ? SessionEvent::Writable
                                                                        : SessionEvent::Readable);
  }
}

}  // namespace tralbex
