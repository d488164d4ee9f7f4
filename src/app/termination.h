// Ends the program the way closing its window does when the session asks it to end: SIGTERM at log-out
// or shutdown, SIGHUP when the terminal that started it goes, SIGINT for Ctrl+C there. The window's
// state is saved and a running tool asked to stop instead of everything being lost. A second signal while
// that happens ends the process at once, as it would have without this.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace tralbex {

class TerminationRequests : public QObject {
 public:
  // `onRequest` runs on the GUI thread, once, when the first of the signals arrives.
  explicit TerminationRequests(std::function<void()> onRequest, QObject* parent = nullptr);
  ~TerminationRequests() override;
  TerminationRequests(const TerminationRequests&) = delete;
  TerminationRequests& operator=(const TerminationRequests&) = delete;

 private:
  void OnSignal();
  std::function<void()> onRequest_;
  QSocketNotifier* notifier_ = nullptr;
  bool handled_ = false;
};

}  // namespace tralbex
