// Runs the WinNet page for real and renders it into a PNG: winnet_page_shot OUT.png [TEXT [USER PASSWORD]].
// Started inside the test network's client namespace, so the walk sees only the test's servers.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>

#include "net/settings.h"
#include "winnet/ui/winnet_page.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: winnet_page_shot OUT.png [TEXT [USER PASSWORD]]\n");
    return 2;
  }
  QApplication app(argc, argv);
  tralbex::MemorySettingsStore settings;
  tralbex::PageServices services(settings);
  tralbex::CToolMisc page(services);
  const QString password = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
  page.SetPasswordPromptForTesting([password](const QString&, const QString&, QString& out) {
    out = password;
    return !password.isEmpty();
  });
  page.resize(1024, 600);
  page.show();
  page.EnsureInitialized();
  if (argc > 3) page.findChild<QLineEdit*>("user")->setText(QString::fromLocal8Bit(argv[3]));
  page.HostCombo()->setEditText(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("all"));
  page.PressStart();
  QElapsedTimer timer;
  timer.start();
  while (page.RunState.load() != tralbex::Idle && timer.elapsed() < 60000) QTest::qWait(20);
  QTest::qWait(100);
  if (!page.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;
  // What the page shows, for the test to compare.
  std::fputs(page.findChild<QPlainTextEdit*>("output")->toPlainText().toLocal8Bit().constData(), stdout);
  return page.RunState.load() == tralbex::Idle ? 0 : 1;
}
