#include "directory/ui/session_driver.h"

namespace tralbex {

SessionDriver::SessionDriver(SessionMember member, OutputWindow* output, PageWindow* page, RunState* runState,
                             QObject* parent)
    : QObject(parent), session_(member, output, page) {
  session_.SetRunState(runState);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { Feed(SessionEvent::TimedOut); });
}

SessionDriver::~SessionDriver() {
  Disarm();
  SessionHandler(session_, SessionEvent::PageDestroyed);
}

bool SessionDriver::Start(std::string_view host, std::string_view request) {
  bool started = StartSession(session_, host, request);
  Arm();
  return started;
}

void SessionDriver::Cancel() { Feed(SessionEvent::Cancel); }

void SessionDriver::Feed(SessionEvent event) {
  SessionHandler(session_, event);
  Arm();
}

void SessionDriver::Disarm() {
  timer_.stop();
  if (notifier_) {
    // The notifier may be the sender of the signal being handled: let it go once control returns.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
  }
}

void SessionDriver::Arm() {
  if (!session_.Active()) {
    Disarm();
    return;
  }
  const auto type =
      session_.Waiting() == SessionWait::Writable ? QSocketNotifier::Write : QSocketNotifier::Read;
  if (!notifier_ || generation_ != session_.FdGeneration() || watching_ != type) {
    Disarm();
    watching_ = type;
    generation_ = session_.FdGeneration();
    notifier_ = std::make_unique<QSocketNotifier>(session_.Fd(), type);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
      Feed(watching_ == QSocketNotifier::Write ? SessionEvent::Writable : SessionEvent::Readable);
    });
  }
  timer_.start(static_cast<int>(std::max(1u, session_.TimeoutMs())));
}

}  // namespace tralbex
