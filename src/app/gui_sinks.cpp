#include "app/gui_sinks.h"

#include <QCoreApplication>
#include <QThread>

namespace tralbex::gui_sinks {

bool OnGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString DisplayText(std::string_view s) {
  QString out = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  out.remove(QLatin1Char('\r'));
  return out;
}

}  // namespace tralbex::gui_sinks
