// The framework's file, print and list commands on the real pages of the program: a Ping run against
// 127.0.0.1 saved as CSV, JSON and text, and a row's address handed to the other pages.
#include <gtest/gtest.h>

#include "gui/gui_test_util.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/diag_app.h"
#include "app/main/registry.h"
#include "app/report_list.h"
#include "app/save_as.h"
#include "app/tool_dlg.h"
#include "directory/ui/finger_whois_pages.h"
#include "dns/ui/lookup_page.h"
#include "net/settings.h"

namespace tralbex {
namespace {

using ::tralbex::testing::WaitFor;

constexpr int kPing = 3, kTrace = 4, kLookup = 5, kWhois = 7;

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CDiagApp::Options options;
    options.pages = RegisteredPages();
    options.settings = &settings;
    options.machineSettingsPath = dir.filePath(QStringLiteral("no-machine.ini"));
    app = std::make_unique<CDiagApp>(std::move(options));
    ASSERT_TRUE(app->StartUp({}));
    win = app->CreateMainWindow(true);
    SetSaveFileChooser([this](QWidget*, const QString&, const QString&, const QStringList& filters, QString* chosen) {
      if (chosen) *chosen = filters.value(filterIndex);
      return nextPath;
    });
  }
  void TearDown() override {
    SetSaveFileChooser(nullptr);
    if (app) app->ShutDown(0);
  }

  // Pings 127.0.0.1 `count` times without delay and waits for the end.
  CToolPage* PingLoopback(int count) {
    win->Sheet()->SelectIndex(kPing);
    CToolPage* page = win->Sheet()->ActivePage();
    page->findChild<QSpinBox*>(QStringLiteral("count"))->setValue(count);
    page->findChild<QSpinBox*>(QStringLiteral("delay"))->setValue(0);
    page->findChild<QSpinBox*>(QStringLiteral("timeout"))->setValue(500);
    page->HostCombo()->setEditText(QStringLiteral("127.0.0.1"));
    page->PressStart();
    EXPECT_TRUE(WaitFor([&] { return page->RunState.load() == Idle; }, 20000));
    return page;
  }

  QByteArray SaveAs(const QString& name, int filter) {
    nextPath = dir.filePath(name);
    filterIndex = filter;
    win->OnSaveAs();
    QFile f(nextPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir dir;
  MemorySettingsStore settings;
  std::unique_ptr<CDiagApp> app;
  CToolDlg* win = nullptr;
  QString nextPath;
  int filterIndex = 0;
};

TEST_F(PagesTest, PingRunSavedAsCsvJsonAndText) {
  CToolPage* page = PingLoopback(4);
  CFListCtrl* list = page->GetPrintSource().list;
  ASSERT_NE(list, nullptr) << "the Ping page opens in report view";
  ASSERT_EQ(list->ItemCount(), 4);

  // Python's csv module reads back the title row and the rows as the list shows them.
  const QByteArray csv = SaveAs(QStringLiteral("ping.csv"), 0);
  ASSERT_FALSE(csv.isEmpty());
  if (!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv, json, sys\n"
                            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                            "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
             nextPath});
    ASSERT_TRUE(p.waitForFinished(20000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QJsonArray rows = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    const QList<int> columns = ShownColumns(*list);
    ASSERT_EQ(rows.size(), list->ItemCount() + 1);
    for (int r = -1; r < list->ItemCount(); ++r) {
      QStringList want;
      for (int c : columns) want << (r < 0 ? list->ColumnTitle(c) : list->topLevelItem(r)->text(c));
      QStringList got;
      for (const QJsonValue& v : rows[r + 1].toArray()) got << v.toString();
      EXPECT_EQ(got, want) << "row " << r;
    }
  }

  // JSON: one object per row; the echo number is a number, the host text.
  SaveAs(QStringLiteral("ping"), 1);  // the chosen format's suffix is added
  QFile jsonFile(dir.filePath(QStringLiteral("ping.json")));
  ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
  QJsonArray array = QJsonDocument::fromJson(jsonFile.readAll()).array();
  ASSERT_EQ(array.size(), 4);
  for (int r = 0; r < 4; ++r) {
    QJsonObject row = array[r].toObject();
    EXPECT_EQ(row.value(list->ColumnTitle(0)), QJsonValue(r + 1)) << r;
    EXPECT_EQ(row.value(list->ColumnTitle(1)), QJsonValue(QStringLiteral("127.0.0.1"))) << r;
  }

  // The text view saves what the output window shows.
  page->findChild<QPushButton*>(QStringLiteral("viewToggle"))->click();
  ASSERT_EQ(page->GetPrintSource().text, page->Output());
  const QByteArray text = SaveAs(QStringLiteral("ping.txt"), 0);
  EXPECT_TRUE(text.startsWith("Ping 127.0.0.1 ")) << text.toStdString();
  QString shown = page->Output()->toPlainText();
  if (!shown.endsWith(QLatin1Char('\n'))) shown += QLatin1Char('\n');
  EXPECT_EQ(QString::fromUtf8(text), shown);
}

TEST_F(PagesTest, RowAddressStartsTraceLookupAndWhois) {
  CToolPage* ping = PingLoopback(1);
  CFListCtrl* list = ping->GetPrintSource().list;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->RowAddress(0), QStringLiteral("127.0.0.1"));
  // Only 127.0.0.1 is ever asked: the Lookup page asks a name server there, the Whois page a closed port.
  auto* lookup = static_cast<CToolLookup*>(win->Sheet()->PageAt(kLookup));
  lookup->EnsureInitialized();
  lookup->ServerCombo()->setEditText(QStringLiteral("127.0.0.1"));
  auto* whois = static_cast<CToolWhois*>(win->Sheet()->PageAt(kWhois));
  whois->EnsureInitialized();
  whois->HostCombo()->setEditText(QStringLiteral("127.0.0.1"));
  whois->SetSessionPort(9);

  struct Case {
    const char* action;
    int page;
  };
  for (const Case& c : {Case{"traceAddress", kTrace}, Case{"lookupAddress", kLookup}, Case{"whoisAddress", kWhois},
                        Case{"pingAddress", kPing}}) {
    std::unique_ptr<QMenu> menu(list->BuildContextMenu(0));
    QAction* action = menu->findChild<QAction*>(QString::fromLatin1(c.action));
    ASSERT_NE(action, nullptr) << c.action;
    CToolPage* target = win->Sheet()->PageAt(c.page);
    target->EnsureInitialized();
    target->Output()->clear();
    action->trigger();
    EXPECT_EQ(win->Sheet()->ActiveIndex(), c.page) << c.action;
    EXPECT_EQ(target->HostCombo()->currentText(), QStringLiteral("127.0.0.1")) << c.action;
    if (c.page == kLookup) {
      // Nothing answers there; the run is stopped instead of waiting out the time-out.
      EXPECT_NE(target->RunState.load(), Idle) << "the lookup started";
      // The worker marks itself Running when it begins; a stop must come after that.
      WaitFor([&] { return !target->Output()->toPlainText().isEmpty(); }, 3000);
      QTest::qWait(200);
      target->PressStart();
    }
    ASSERT_TRUE(WaitFor([&] { return target->RunState.load() == Idle; }, 20000)) << c.action;
    if (c.page != kLookup) {
      EXPECT_TRUE(target->Output()->toPlainText().contains(QStringLiteral("127.0.0.1")))
          << c.action << ": " << target->Output()->toPlainText().toStdString();
    }
  }
  EXPECT_EQ(whois->SearchCombo()->currentText(), QStringLiteral("127.0.0.1")) << "the address is the query";
}

}  // namespace
}  // namespace tralbex
