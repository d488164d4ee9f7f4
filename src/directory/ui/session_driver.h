// Runs a Finger/Whois session on the page's own thread: socket notifiers feed the session's events,
// a timer its time-outs. Nothing blocks the window while the server takes its time.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <string_view>

#include "directory/session.h"

namespace tralbex {

class SessionDriver final : public QObject {
  Q_OBJECT

 public:
  SessionDriver(SessionMember member, OutputWindow* output, PageWindow* page, RunState* runState,
                QObject* parent = nullptr);
  // Closes an active session quietly (the page is going away).
  ~SessionDriver() override;

  // StartSession, then watches the socket. True while the session runs.
  bool Start(std::string_view host, std::string_view request);
  // Ends an active session as cancelled.
  void Cancel();
  bool Active() const { return session_.Active(); }
  Session& session() { return session_; }

 private:
  void Feed(SessionEvent event);
  // Watches the socket for what the session now waits for, or stops watching when it has ended.
  void Arm();
  void Disarm();

  Session session_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QSocketNotifier::Type watching_ = QSocketNotifier::Read;
  unsigned generation_ = 0;
  QTimer timer_;
};

}  // namespace tralbex
