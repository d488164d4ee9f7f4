// Renders the main window on every page into PNG files, for looking at the pages:
//   QT_QPA_PLATFORM=offscreen build/bin/tralbex-screenshots build/screenshots
// Settings live in memory, so the user's own are neither read nor changed.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSpinBox>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "app/appearance.h"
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
    list->SortByColumn(2, Qt::DescendingOrder);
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

// Runs the Ping and TraceRoute pages against 127.0.0.1 so their lists and pictures have something to show.
void RunOnLoopback(tralbex::CToolDlg* window) {
  using namespace tralbex;
  for (int index : {3, 4}) {
    CToolPage* page = window->Sheet()->PageAt(index);
    if (!page) continue;
    window->Sheet()->SelectIndex(index);
    page->EnsureInitialized();
    if (auto* count = page->findChild<QSpinBox*>(QStringLiteral("count"))) count->setValue(20);
    if (auto* delay = page->findChild<QSpinBox*>(QStringLiteral("delay"))) delay->setValue(0);
    if (!page->StartWith(QStringLiteral("127.0.0.1"))) continue;
    QElapsedTimer timer;
    timer.start();
    while (page->RunState.load() != Idle && timer.elapsed() < 30000)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    // A sorted list with a selected row shows the sort indicator and the highlight too.
    if (CFListCtrl* list = page->GetPrintSource().list; list && list->ItemCount() > 2) {
      list->SortByColumn(0, Qt::DescendingOrder);
      list->SelectRow(1);
      list->scrollToTop();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tralbex;
  QApplication app(argc, argv);
  QStringList args = QApplication::arguments();
  // --dark renders in the dark palette, --both in the light and the dark one (files NAME-light.png and
  // NAME-dark.png); without either the desktop's own look is used. --loopback first runs Ping and
  // TraceRoute against 127.0.0.1.
  const bool dark = args.removeAll(QStringLiteral("--dark")) > 0;
  const bool both = args.removeAll(QStringLiteral("--both")) > 0;
  const bool loopback = args.removeAll(QStringLiteral("--loopback")) > 0;
  QString out = args.size() > 1 ? args[1] : QStringLiteral("screenshots");
  std::vector<std::pair<std::optional<Appearance>, QString>> looks;
  if (both) looks = {{Appearance::Light, QStringLiteral("-light")}, {Appearance::Dark, QStringLiteral("-dark")}};
  else if (dark) looks = {{Appearance::Dark, QStringLiteral("-dark")}};
  else looks = {{std::nullopt, QString()}};
  QDir().mkpath(out);
  int written = 0;
  // A fresh window per look, as a user who starts the program in that look sees it.
  for (const auto& [look, suffix] : looks) {
    if (look) ApplyAppearance(*look);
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
    if (loopback) RunOnLoopback(window);
    for (CToolPage* page : window->Sheet()->Pages()) {
      window->Sheet()->setCurrentWidget(page);
      QApplication::processEvents();
      QString name = QDir(out).filePath(page->TabTitle().toLower() + suffix + QStringLiteral(".png"));
      if (window->grab().save(name)) ++written;
      std::printf("%s\n", qPrintable(name));
    }
    diag.ShutDown(0);
  }
  return written > 0 ? 0 : 1;
}
