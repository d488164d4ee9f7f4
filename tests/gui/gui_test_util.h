// Helpers shared by the GUI tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace tralbex::testing {

// Keeps the event loop running until done() holds; false when ms pass first.
template <typename F>
bool WaitFor(F done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace tralbex::testing
