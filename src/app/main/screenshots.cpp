// Renders the main window on every page into PNG files, for looking at the pages:
//   QT_QPA_PLATFORM=offscreen build/bin/tralbex-screenshots build/screenshots
// Settings live in memory, so the user's own are neither read nor changed.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QStyleFactory>

#include <cstdio>

#include "app/diag_app.h"
#include "app/main/registry.h"
#include "app/report_list.h"
#include "app/tool_dlg.h"
#include "net/output.h"

namespace {

// A page made only of the framework's standard pieces, so their look can be judged on its own.
class SamplePage : public tralbex::CToolPage {
 public:
  explicit SamplePage(tralbex::PageServices& services) : CToolPage(services, QStringLiteral("Sample"), 1235, 600) {}

 protected:
  void InitPage() override {
    auto* list = new tralbex::CFListCtrl(this);
    list->InsertColumn(0, QStringLiteral("#"), Qt::AlignRight, 40);
    list->InsertColumn(1, QStringLiteral("Host"), Qt::AlignLeft, 180);
    list->InsertColumn(2, QStringLiteral("ms"), Qt::AlignRight, 60);
    for (int r = 0; r < 4; ++r) {
      list->InsertItem(-1, QString::number(r + 1));
      list->SetItemText(r, 1, QStringLiteral("host%1.example.test").arg(r + 1));
      list->SetItemText(r, 2, QString::number(3 + r * 7));
    }
    list->SelectRow(1);
    list->setMaximumHeight(120);
    StandardLayout(list);
    HostCombo()->setEditText(QStringLiteral("host1.example.test"));
    tralbex::AppendOutput(OutputSink(), "Pinging host1.example.test [127.0.0.1]\tsize 64\r\nReply 1\t3 ms\r\n");
    StatusSink()->SetText("4 sent, 4 received, 0% lost");
    StartAnimation();
  }
};

tralbex::CToolPage* CreateSamplePage(tralbex::PageServices& services) { return new SamplePage(services); }

}  // namespace

int main(int argc, char** argv) {
  using namespace tralbex;
  QApplication app(argc, argv);
  QStringList args = QApplication::arguments();
  // --dark renders with a dark palette too, to check the pages under a dark theme.
  bool dark = args.removeAll(QStringLiteral("--dark")) > 0;
  QString out = args.size() > 1 ? args[1] : QStringLiteral("screenshots");
  if (dark) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 32));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(55, 55, 58));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(38, 110, 190));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    QApplication::setPalette(p);
  }
  QDir().mkpath(out);
  MemorySettingsStore settings;
  CDiagApp::Options options;
  options.pages = RegisteredPages();
  // The sample takes a position no registered page holds.
  for (int index = 0; index < kPageCount; ++index) {
    bool taken = false;
    for (const PageEntry& entry : options.pages) taken = taken || entry.index == index;
    if (!taken) {
      options.pages.push_back({index, CreateSamplePage});
      break;
    }
  }
  options.settings = &settings;
  options.machineSettingsPath = QDir(out).filePath(QStringLiteral("no-machine-settings.ini"));
  CDiagApp diag(std::move(options));
  if (!diag.StartUp({})) return 1;
  CToolDlg* window = diag.CreateMainWindow(true);
  int written = 0;
  for (CToolPage* page : window->Sheet()->Pages()) {
    window->Sheet()->setCurrentWidget(page);
    QApplication::processEvents();
    QString name = QDir(out).filePath(page->TabTitle().toLower() + (dark ? QStringLiteral("-dark.png") : QStringLiteral(".png")));
    if (window->grab().save(name)) ++written;
    std::printf("%s\n", qPrintable(name));
  }
  diag.ShutDown(0);
  return written > 0 ? 0 : 1;
}
