// GUI tests of the application shell: sheet, main window, page framework, report list.
#include <gtest/gtest.h>

#include "gui/gui_test_util.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QRadioButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>

#include <array>
#include <thread>

#include "smalltools/ui/about_page.h"
#include "app/appearance.h"
#include "app/diag_app.h"
#include "app/preferences_dialog.h"
#include "app/help_window.h"
#include "app/print.h"
#include "app/report_list.h"
#include "app/save_as.h"
#include "app/settings_store_qt.h"
#include "app/tool_dlg.h"
#include "net/output.h"
#include "net/texts.h"

namespace tralbex {
namespace {

const char* const kTitles[] = {"Info", "Time", "HTML", "Ping", "TraceRoute", "Lookup", "Finger", "Whois",
                               "LDAP", "Quote", "Scan", "SNMP", "WinNet", "Throughput", "About"};

// A page with the standard controls whose worker runs until it is asked to stop.
class FakePage : public CToolPage {
 public:
  FakePage(PageServices& services, int index) : CToolPage(services, kTitles[index], 0, 600) {}
  int notifications = 0;
  CFListCtrl* list = nullptr;  // the print source when set
  bool StartWith(const QString& host) override { return StartWithHost(host); }
  PrintSource GetPrintSource() const override {
    if (!list) return CToolPage::GetPrintSource();
    PrintSource source;
    source.list = list;
    return source;
  }

 protected:
  void InitPage() override {
    StandardLayout(nullptr);
    LoadHistory(HostCombo(), "Fake");
  }
  void OnStart() override {
    RunState = Running;
    JobTitle = "Fake run";
    OutputWindow* out = OutputSink();
    PageWindow* page = PageSink();
    StartWorker([this, out, page] {
      page->Send(WM_TOOL_RUNSTATE, 0, 0);
      page->Send(WM_TOOL_NOTIFY0, 0, 0);
      while (RunState.load() == Running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      AppendOutput(out, "stopped\r\n");
      page->Send(WM_TOOL_NOTIFY0, 255, 0);
      RunState = Idle;
      page->Send(WM_TOOL_RUNSTATE, 0, 0);
    });
  }
  // Like the LDAP page: a server saved with prefix "Server" also stores its search root.
  void SaveHistoryExtra(QComboBox* combo, const char* section, const char* prefix) override {
    if (prefix && std::string(prefix) == "Server")
      Settings().WriteTextSetting(section, combo->itemText(0).toStdString(), "o=extra");
  }
  intptr_t OnToolMessage(unsigned msg, uintptr_t, intptr_t) override {
    if (msg == WM_TOOL_NOTIFY0) ++notifications;
    return 7;
  }
};

template <int N>
CToolPage* MakeFake(PageServices& services) {
  return new FakePage(services, N);
}

std::vector<PageEntry> AllPages() {
  return {{0, MakeFake<0>},   {1, MakeFake<1>},   {2, MakeFake<2>},   {3, MakeFake<3>},
          {4, MakeFake<4>},   {5, MakeFake<5>},   {6, MakeFake<6>},   {7, MakeFake<7>},
          {8, MakeFake<8>},   {9, MakeFake<9>},   {10, MakeFake<10>}, {11, MakeFake<11>},
          {12, MakeFake<12>}, {13, MakeFake<13>}, {14, CreateAboutPage}};
}

// Runs events until `done` holds or `ms` passed.
using ::tralbex::testing::WaitFor;

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    SetUrlOpener([this](const QString& url) {
      opened.push_back(url);
      return openResult;
    });
  }
  void TearDown() override { SetUrlOpener(nullptr); }

  // A fresh "process": settings in a file of the temporary directory, machine file beside it.
  std::unique_ptr<CDiagApp> Start(std::unique_ptr<QtSettingsStore>& store, std::vector<PageEntry> pages = AllPages()) {
    store = QtSettingsStore::FromFile(dir.filePath(QStringLiteral("user.ini")));
    CDiagApp::Options options;
    options.pages = std::move(pages);
    options.settings = store.get();
    options.machineSettingsPath = dir.filePath(machineName);
    auto app = std::make_unique<CDiagApp>(std::move(options));
    EXPECT_TRUE(app->StartUp({}));
    app->CreateMainWindow(true);
    return app;
  }

  void WriteMachine(const QString& text, QString path = {}) {
    if (path.isEmpty()) path = dir.filePath(QStringLiteral("machine.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
  }

  QTemporaryDir dir;
  QString machineName = QStringLiteral("machine.ini");
  std::vector<QString> opened;
  bool openResult = true;
};

TEST_F(AppTest, FirstStartOpensOnAboutWithComputedSize) {
  std::unique_ptr<QtSettingsStore> store;
  auto app = Start(store);
  CToolDlg* win = app->MainWindow();
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->Sheet()->count(), 15);
  EXPECT_EQ(win->Sheet()->ActiveIndex(), kAboutPageIndex);
  EXPECT_EQ(win->Sheet()->tabText(win->Sheet()->currentIndex()), QStringLiteral("About"));
  EXPECT_EQ(win->size(), win->ComputedSize());
  EXPECT_EQ(win->minimumSize(), win->ComputedSize());
  EXPECT_LE(win->ComputedSize().width(), 1024);
  EXPECT_LE(win->ComputedSize().height(), 600);
  EXPECT_EQ(win->windowTitle(), QStringLiteral("Tralbex"));
}

TEST_F(AppTest, AppletsMaskHidesPages) {
  struct Case {
    const char* machine;
    int pages;
    std::vector<int> absent;
  };
  const Case cases[] = {
      {"", 15, {}},                                                  // no machine file
      {"[Settings]\nApplets=3\n", 13, {3, 4}},                       // Ping | TraceRoute
      {"[Settings]\nApplets=0x7ff\n", 4, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},  // all that can go
      {"[Settings]\nRawSock=1\n", 15, {}},                           // no Applets value
  };
  int n = 0;
  for (const Case& c : cases) {
    machineName = QStringLiteral("applets%1.ini").arg(++n);
    if (*c.machine) WriteMachine(QString::fromLatin1(c.machine), dir.filePath(machineName));
    std::unique_ptr<QtSettingsStore> store;
    auto app = Start(store);
    CToolSheet* sheet = app->MainWindow()->Sheet();
    EXPECT_EQ(sheet->count(), c.pages) << c.machine;
    for (int index : c.absent) EXPECT_EQ(sheet->PageAt(index), nullptr) << c.machine << " page " << index;
    EXPECT_NE(sheet->PageAt(0), nullptr);
    EXPECT_NE(sheet->PageAt(kAboutPageIndex), nullptr);
    app->ShutDown(0);
  }
}

TEST_F(AppTest, RawSockFromMachineThenUser) {
  struct Case {
    const char* machine;  // null: no machine file
    int userRawSock;
    int expected;
  };
  const Case cases[] = {
      {nullptr, 1, 1},                        // key absent: the user's value (the Preferences) decides
      {nullptr, 0, 0},
      {"[Settings]\nApplets=0\n", 1, 1},      // key without RawSock: the user's value decides
      {"[Settings]\nRawSock=0\n", 1, 0},      // machine value wins
      {"[Settings]\nRawSock=1\n", 0, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A file name per case: QSettings caches files by name within a process.
    QString path = dir.filePath(QStringLiteral("machine%1.ini").arg(++n));
    if (c.machine) WriteMachine(QString::fromLatin1(c.machine), path);
    MemorySettingsStore store;
    store.WriteIntSetting("Settings", "RawSock", c.userRawSock);
    CDiagApp::Options options;
    options.settings = &store;
    options.machineSettingsPath = path;
    CDiagApp app(std::move(options));
    ASSERT_TRUE(app.StartUp({}));
    EXPECT_EQ(app.RawSock(), c.expected) << (c.machine ? c.machine : "(none)");
    app.ShutDown(0);
  }
  EXPECT_TRUE(StackForcesRawSockets("Trumpet Winsock 2.1"));
  EXPECT_TRUE(StackForcesRawSockets("FTP Software PC/TCP"));
  EXPECT_TRUE(StackForcesRawSockets("x_WinSock_1.1.y"));
  EXPECT_FALSE(StackForcesRawSockets("trumpet"));  // case-sensitive
  EXPECT_FALSE(StackForcesRawSockets(ReadSocketsStartupData().description));
}

bool gModeRan = false;
bool FakeMode(const std::vector<std::string>& args, int& code) {
  if (args.size() != 2 || args[0] != "-fake") return false;
  gModeRan = true;
  code = 5;
  return true;
}

TEST_F(AppTest, StartupModesTakeOnlyTheirCommandLine) {
  for (auto& [args, ran] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{}, false}, {{"-other"}, false}, {{"-fake", "host"}, true}}) {
    gModeRan = false;
    MemorySettingsStore store;
    CDiagApp::Options options;
    options.settings = &store;
    options.modes = {FakeMode};
    options.machineSettingsPath = dir.filePath(QStringLiteral("none.ini"));
    CDiagApp app(std::move(options));
    EXPECT_EQ(app.StartUp(args), !ran);
    EXPECT_EQ(gModeRan, ran);
    if (ran) {
      EXPECT_EQ(app.ModeExitCode(), 5);
    }
  }
}

TEST_F(AppTest, ActiveToolAndPlacementSurviveRestart) {
  QRect placed;
  {
    std::unique_ptr<QtSettingsStore> store;
    auto app = Start(store);
    CToolDlg* win = app->MainWindow();
    ASSERT_TRUE(win->Sheet()->SelectIndex(5));
    win->setGeometry(40, 50, win->ComputedSize().width() + 30, win->ComputedSize().height() + 20);
    placed = win->geometry();
    win->Action(kCmdExit)->trigger();
    EXPECT_FALSE(win->isVisible());
    store->Sync();
    app->ShutDown(0);
  }
  std::unique_ptr<QtSettingsStore> store;
  auto app = Start(store);
  CToolDlg* win = app->MainWindow();
  EXPECT_EQ(win->Sheet()->ActiveIndex(), 5);
  EXPECT_EQ(win->geometry(), placed);
  EXPECT_EQ(store->ReadIntSetting("Settings", "ActiveTool", -1), 5);
}

TEST_F(AppTest, PlacementIsClampedToStayGrabbable) {
  std::unique_ptr<QtSettingsStore> store = QtSettingsStore::FromFile(dir.filePath(QStringLiteral("user.ini")));
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  store->WriteIntSetting("TOOLSettings", "wp.showCmd", 1);
  store->WriteIntSetting("TOOLSettings", "wp.left", screen.width() + 500);
  store->WriteIntSetting("TOOLSettings", "wp.right", screen.width() + 1500);
  store->WriteIntSetting("TOOLSettings", "wp.top", screen.height() + 400);
  store->WriteIntSetting("TOOLSettings", "wp.bottom", screen.height() + 1100);
  store->Sync();
  store.reset();
  auto app = Start(store);
  QRect g = app->MainWindow()->geometry();
  EXPECT_EQ(g.x(), screen.width() - 32);
  EXPECT_EQ(g.y(), screen.height() - 32);
  EXPECT_EQ(g.width(), 1000);
  EXPECT_EQ(g.height(), 700);
  (void)work;
}

TEST_F(AppTest, MissingActiveToolPageStartsOnFirstPage) {
  std::unique_ptr<QtSettingsStore> store = QtSettingsStore::FromFile(dir.filePath(QStringLiteral("user.ini")));
  store->WriteIntSetting("Settings", "ActiveTool", 3);
  store->Sync();
  store.reset();
  WriteMachine(QStringLiteral("[Settings]\nApplets=1\n"));
  auto app = Start(store);
  EXPECT_EQ(app->MainWindow()->Sheet()->currentIndex(), 0);
  EXPECT_EQ(app->MainWindow()->Sheet()->ActiveIndex(), 0);
}

TEST_F(AppTest, StatusBarShowsPageDescription) {
  std::unique_ptr<QtSettingsStore> store;
  auto app = Start(store);
  CToolPage* page = app->MainWindow()->Sheet()->PageAt(3);
  page->Description = "Ping is used to determine if a network device is reachable.";
  app->MainWindow()->Sheet()->SelectIndex(3);
  EXPECT_EQ(app->MainWindow()->StatusBarText(), QString::fromStdString(page->Description));
  app->MainWindow()->Sheet()->SelectIndex(kAboutPageIndex);  // no description: the bar is cleared
  EXPECT_EQ(app->MainWindow()->StatusBarText(), QString());
}

// ---- Page framework --------------------------------------------------------------------------------------

class PageTest : public ::testing::Test {
 protected:
  MemorySettingsStore settings;
  PageServices services{settings};
};

TEST_F(PageTest, StartStopCaptionFollowsTheWorker) {
  FakePage page(services, 3);
  page.show();
  ASSERT_TRUE(page.Initialized());
  EXPECT_EQ(page.RunState.load(), Idle);
  EXPECT_EQ(page.StartButton()->text(), QStringLiteral("&Start"));
  page.PressStart();
  ASSERT_TRUE(WaitFor([&] { return page.StartButton()->text() == QStringLiteral("&Stop"); }));
  EXPECT_EQ(page.RunState.load(), Running);
  ASSERT_TRUE(WaitFor([&] { return page.notifications == 1; }));
  page.PressStart();  // second press only asks to stop
  ASSERT_TRUE(WaitFor([&] { return page.RunState.load() == Idle && page.StartButton()->text() == QStringLiteral("&Start"); }));
  EXPECT_EQ(page.notifications, 2);
  EXPECT_EQ(page.Output()->toPlainText(), QStringLiteral("stopped\n"));
  EXPECT_EQ(page.OutputSink()->Text(), "stopped\r\n");
}

TEST_F(PageTest, EnterAnywhereOnThePageStartsAndStops) {
  FakePage page(services, 3);
  page.show();
  page.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  const std::pair<const char*, QWidget*> targets[] = {
      {"host field", page.HostCombo()}, {"output window", page.Output()}, {"status line", &page}};
  for (auto& [name, target] : targets) {
    target->setFocus();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return page.StartButton()->text() == QStringLiteral("&Stop"); })) << name;
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, Qt::Key_Enter);
    ASSERT_TRUE(WaitFor([&] { return page.RunState.load() == Idle; })) << name;
  }
}

TEST_F(PageTest, WorkerOutputKeepsItsOrder) {
  FakePage page(services, 3);
  page.show();
  OutputWindow* out = page.OutputSink();
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "line " + std::to_string(i) + "\r\n";
  bool lengthsRight = true;
  std::thread worker([out, &lengthsRight] {
    std::size_t total = 0;
    for (int i = 0; i < 2000; ++i) {
      std::string line = "line " + std::to_string(i) + "\n";
      AppendOutput(out, line);
      total += line.size() + 1;  // the LF became CR LF
      // Length already counts every earlier insert, before the GUI thread applied any of them.
      lengthsRight = lengthsRight && out->Length() == total;
    }
  });
  worker.join();
  EXPECT_TRUE(lengthsRight);
  EXPECT_EQ(out->Text(), expected);
  EXPECT_EQ(out->Length(), expected.size());
  ASSERT_TRUE(WaitFor([&] { return page.Output()->document()->blockCount() >= 2001; }));
  QString shown = page.Output()->toPlainText();
  QString want = QString::fromStdString(expected);
  want.remove(QLatin1Char('\r'));
  EXPECT_EQ(shown, want);
}

TEST_F(PageTest, OutputCapDropsOldTextAndClearEmpties) {
  FakePage page(services, 3);
  page.show();
  OutputWindow* out = page.OutputSink();
  out->SetText(std::string(27990, 'a'));
  std::thread([out] { AppendOutput(out, std::string(10, 'b') + std::string(10, 'c')); }).join();
  EXPECT_EQ(out->Length(), 27990u - 40 + 20);
  ASSERT_TRUE(WaitFor([&] { return page.Output()->toPlainText().size() == 27970; }));
  EXPECT_TRUE(page.Output()->toPlainText().endsWith(QStringLiteral("bbbbbbbbbbcccccccccc")));
  QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("clear")), Qt::LeftButton);
  EXPECT_EQ(out->Length(), 0u);
  EXPECT_TRUE(page.Output()->toPlainText().isEmpty());
}

TEST_F(PageTest, SinksGoInertWhenThePageGoes) {
  auto* page = new FakePage(services, 3);
  page->show();
  page->PressStart();
  ASSERT_TRUE(WaitFor([&] { return page->RunState.load() == Running && page->notifications == 1; }));
  OutputWindow* out = page->OutputSink();
  EXPECT_TRUE(out->Alive());
  page->ShutdownWorkers();
  EXPECT_FALSE(out->Alive());
  EXPECT_EQ(page->PageSink()->Send(WM_TOOL_NOTIFY1, 0, 0), 0);
  EXPECT_EQ(page->RunState.load(), Idle);
  delete page;
}

TEST_F(PageTest, SendAnswersFromTheGuiThread) {
  FakePage page(services, 3);
  page.show();
  intptr_t answer = 0;
  std::thread worker([&] { answer = page.PageSink()->Send(WM_TOOL_NOTIFY0, 0, 0); });
  ASSERT_TRUE(WaitFor([&] { return page.notifications == 1; }));
  worker.join();
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(page.PageSink()->Send(WM_TOOL_NOTIFY0, 0, 0), 7);  // direct on the GUI thread
}

TEST_F(PageTest, HistoryRules) {
  settings.WriteTextSetting("Fake", "Name0", "(stack)");
  settings.WriteTextSetting("Fake", "Name1", "alpha.test");
  settings.WriteTextSetting("Fake", "Name2", "");
  settings.WriteTextSetting("Fake", "Name3", "Beta.test");
  settings.WriteTextSetting("Fake", "Name149", "last.test");
  settings.WriteTextSetting("Fake", "Name150", "beyond.test");
  FakePage page(services, 3);
  page.show();
  QComboBox* combo = page.HostCombo();
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("alpha.test"));
  EXPECT_EQ(combo->itemText(1), QStringLiteral("Beta.test"));
  EXPECT_EQ(combo->itemText(2), QStringLiteral("last.test"));
  EXPECT_EQ(combo->currentText(), QStringLiteral("alpha.test"));

  struct Case {
    const char* save;
    std::vector<const char*> list;
  };
  const Case cases[] = {
      {"BETA.TEST", {"BETA.TEST", "alpha.test", "last.test"}},  // replaces the item in other capitals
      {"new.test", {"new.test", "BETA.TEST", "alpha.test", "last.test"}},
      {"", {"new.test", "BETA.TEST", "alpha.test", "last.test"}},  // nothing saved
  };
  for (const Case& c : cases) {
    page.SaveHistory(combo, QString::fromLatin1(c.save), "Fake");
    ASSERT_EQ(combo->count(), static_cast<int>(c.list.size())) << c.save;
    for (std::size_t i = 0; i < c.list.size(); ++i) {
      EXPECT_EQ(combo->itemText(static_cast<int>(i)), QString::fromLatin1(c.list[i])) << c.save;
      EXPECT_EQ(settings.ReadTextSetting("Fake", "Name" + std::to_string(i), ""), c.list[i]) << c.save;
    }
  }
  EXPECT_EQ(combo->currentText(), QStringLiteral("new.test"));
  // Values past the list's end are left as they were.
  EXPECT_EQ(settings.ReadTextSetting("Fake", "Name149", ""), "last.test");

  // At most two duplicates go per save.
  QComboBox dup;
  dup.setEditable(true);
  dup.addItems({QStringLiteral("x.test"), QStringLiteral("X.test"), QStringLiteral("x.TEST"), QStringLiteral("y")});
  page.SaveHistory(&dup, QStringLiteral("x.test"), "Dup", "Server");
  ASSERT_EQ(dup.count(), 3);
  EXPECT_EQ(dup.itemText(0), QStringLiteral("x.test"));
  EXPECT_EQ(dup.itemText(1), QStringLiteral("x.TEST"));
  EXPECT_EQ(settings.ReadTextSetting("Dup", "Server2", ""), "y");
  EXPECT_EQ(settings.ReadTextSetting("Dup", "x.test", ""), "o=extra");
  EXPECT_FALSE(settings.Has("Fake", "new.test"));  // the default prefix has no extra value
}

TEST_F(PageTest, CleanHostNameCases) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://host.test/path/x", "host.test"},
      {"  //host.test/more", "host.test"},
      {"0.0.0.0", ""},
      {"host.test", "host.test"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(CleanHostName(in), out) << in;
}

// ---- Report list -----------------------------------------------------------------------------------------

TEST(ReportListTest, ColumnsCopyAndMail) {
  CFListCtrl list;
  EXPECT_EQ(list.InsertColumn(0, QStringLiteral("#"), Qt::AlignRight, 40), 0);
  EXPECT_EQ(list.InsertColumn(1, QStringLiteral("Host"), Qt::AlignLeft, 120), 1);
  EXPECT_EQ(list.InsertColumn(2, QStringLiteral("ms"), Qt::AlignRight, 50), 2);
  EXPECT_EQ(list.InsertColumn(1, QStringLiteral("Mid"), Qt::AlignHCenter, 50), 1);
  EXPECT_EQ(list.ColumnCount(), 4);
  EXPECT_EQ(list.ColumnTitle(2), QStringLiteral("Host"));
  EXPECT_EQ(list.ColumnAlignment(1), Qt::AlignHCenter);
  EXPECT_TRUE(list.DeleteColumn(1));
  EXPECT_FALSE(list.DeleteColumn(7));
  EXPECT_EQ(list.ColumnCount(), 3);
  EXPECT_EQ(list.ColumnTitle(1), QStringLiteral("Host"));
  EXPECT_EQ(list.ColumnAlignment(2), Qt::AlignRight);

  for (int r = 0; r < 4; ++r) {
    list.InsertItem(-1, QString::number(r + 1));
    list.SetItemText(r, 1, QStringLiteral("host%1.test").arg(r));
    if (r != 2) list.SetItemText(r, 2, QString::number(r * 10));
  }
  list.SelectRow(1);
  list.SelectRow(2);
  // The titles first; an empty cell keeps its place, so later cells stay under their columns.
  EXPECT_EQ(list.SelectedRowsText(),
            QStringLiteral("#\tHost\tms\t\r\n2\thost1.test\t10\t\r\n3\thost2.test\t\t\r\n"));
  list.SetItemText(1, 0, QString());
  EXPECT_EQ(list.SelectedRowsText(), QStringLiteral("#\tHost\tms\t\r\n\thost1.test\t10\t\r\n3\thost2.test\t\t\r\n"));
  list.SelectRow(1, false);
  list.SelectRow(2, false);
  EXPECT_EQ(list.SelectedRowsText(), QString()) << "no rows, no title line";

  std::vector<QString> opened;
  bool result = true;
  SetUrlOpener([&](const QString& url) {
    opened.push_back(url);
    return result;
  });
  list.resize(400, 300);
  list.show();
  QRect row = list.visualItemRect(list.topLevelItem(3));
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QStringLiteral("mailto:host3.test"));
  // Below the last row: nothing opens.
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, list.viewport()->height() - 3));
  EXPECT_EQ(opened.size(), 1u);
  SetUrlOpener(nullptr);
}

TEST_F(AppTest, CopyPutsSelectedRowsOnTheClipboard) {
  std::unique_ptr<QtSettingsStore> store;
  auto app = Start(store);
  CToolDlg* win = app->MainWindow();
  win->Sheet()->SelectIndex(3);
  auto* page = static_cast<FakePage*>(win->Sheet()->ActivePage());
  auto* list = new CFListCtrl(page);
  page->layout()->addWidget(list);
  list->InsertColumn(0, QStringLiteral("#"), Qt::AlignRight, 30);
  list->InsertColumn(1, QStringLiteral("Host"), Qt::AlignLeft, 100);
  list->InsertColumn(2, QStringLiteral("ms"), Qt::AlignRight, 40);
  for (int r = 0; r < 3; ++r) {
    list->InsertItem(-1, QString::number(r + 1));
    list->SetItemText(r, 1, QStringLiteral("h%1.test").arg(r));
  }
  list->SetItemText(2, 2, QStringLiteral("12"));
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  list->setFocus();
  ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == list; }, 2000));

  // While the list is not the page's output, it is not copied from and Copy is off.
  list->SelectRow(1);
  EXPECT_FALSE(win->CopyEnabled());
  QApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  list->SelectRow(1, false);
  page->list = list;
  EXPECT_FALSE(win->CopyEnabled());  // nothing selected yet
  list->SelectRow(0);
  list->SelectRow(2);
  EXPECT_TRUE(win->CopyEnabled());
  QApplication::clipboard()->clear();
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringLiteral("#\tHost\tms\t\r\n1\th0.test\t\t\r\n3\th2.test\t12\t\r\n"));

  // Select All selects every row of a list output and gives it the focus.
  EXPECT_TRUE(win->SelectAllEnabled());
  win->OnSelectAll();
  EXPECT_EQ(list->SelectedCount(), 3);
  // Print follows the source's content.
  EXPECT_TRUE(win->PrintEnabled());
  list->DeleteAllItems();
  EXPECT_FALSE(win->PrintEnabled());
  EXPECT_FALSE(win->SelectAllEnabled());
}

TEST_F(AppTest, CopyAndSelectAllOnTheOutputWindow) {
  std::unique_ptr<QtSettingsStore> store;
  auto app = Start(store);
  CToolDlg* win = app->MainWindow();
  win->Sheet()->SelectIndex(3);
  CToolPage* page = win->Sheet()->ActivePage();
  EXPECT_FALSE(win->SelectAllEnabled());
  EXPECT_FALSE(win->PrintEnabled());
  AppendOutput(page->OutputSink(), "first line\r\nsecond\r\n");
  EXPECT_TRUE(win->SelectAllEnabled());
  EXPECT_TRUE(win->PrintEnabled());
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  // Ctrl+A in the host field selects the output window, as the menu's Select All does.
  page->HostCombo()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), page->Output());
  EXPECT_TRUE(page->Output()->textCursor().hasSelection());
  EXPECT_TRUE(win->CopyEnabled());
  QApplication::clipboard()->clear();
  win->OnCopy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("first line\nsecond\n"));
}

TEST_F(AppTest, HelpOpensAtThePageTopicAndAboutFallsBackToThePage) {
  std::unique_ptr<QtSettingsStore> store;
  auto app = Start(store);
  CToolDlg* win = app->MainWindow();
  ASSERT_TRUE(win->Sheet()->SelectIndex(3));
  CToolPage* page = win->Sheet()->ActivePage();
  QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("help")), Qt::LeftButton);
  EXPECT_TRUE(ProgramHelp()->isVisible());
  EXPECT_EQ(ProgramHelp()->CurrentAnchor(), QStringLiteral("topic-600"));
  ProgramHelp()->hide();
  win->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  page->HostCombo()->setFocus();
  QTest::keyClick(page->HostCombo(), Qt::Key_F1);
  EXPECT_TRUE(ProgramHelp()->isVisible());
  EXPECT_EQ(ProgramHelp()->CurrentAnchor(), QStringLiteral("topic-600"));
  win->Action(kCmdHelpContents)->trigger();
  EXPECT_EQ(ProgramHelp()->CurrentAnchor(), QString());
  ProgramHelp()->hide();

  // No product-information plug-in here: About selects the About page.
  win->Action(kCmdAbout)->trigger();
  EXPECT_EQ(win->Sheet()->ActiveIndex(), kAboutPageIndex);
  // Without an About page, About does nothing.
  app->ShutDown(0);
  auto pages = AllPages();
  pages.pop_back();
  app = Start(store, pages);
  win = app->MainWindow();
  EXPECT_EQ(win->Sheet()->ActiveIndex(), 0);
  win->Sheet()->SelectIndex(2);
  win->Action(kCmdAbout)->trigger();
  EXPECT_EQ(win->Sheet()->ActiveIndex(), 2);
}

TEST(ReportListTest, RowTextFollowsTheTheme) {
  CFListCtrl list;
  QPalette light = list.palette();
  light.setColor(QPalette::Base, Qt::white);
  light.setColor(QPalette::Text, QColor(20, 20, 20));
  list.setPalette(light);
  EXPECT_EQ(list.NormalTextColor(), QColor(Qt::black));
  QPalette dark = light;
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  list.setPalette(dark);
  EXPECT_EQ(list.NormalTextColor(), QColor(230, 230, 230));
}

// ---- Printing ----------------------------------------------------------------------------------------

bool HavePdfToText() { return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(); }

// The text of each page of a PDF file.
QStringList PdfPages(const QString& path) {
  QStringList pages;
  for (int n = 1;; ++n) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(n),
                                          QStringLiteral("-l"), QString::number(n), path, QStringLiteral("-")});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) break;
    pages << QString::fromUtf8(p.readAllStandardOutput());
  }
  return pages;
}

TEST_F(PageTest, ReportLongerThanAPagePrintsOnSeveralPagesWithOneHeading) {
  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext missing";
  QTemporaryDir dir;
  FakePage page(services, 3);
  page.show();
  page.JobTitle = "Ping host.test";
  auto* list = new CFListCtrl(&page);
  page.layout()->addWidget(list);
  page.list = list;
  list->resize(400, 200);
  list->InsertColumn(0, QStringLiteral("#"), Qt::AlignRight, 40);
  list->InsertColumn(1, QStringLiteral("Host"), Qt::AlignLeft, 200);
  list->InsertColumn(2, QStringLiteral("ms"), Qt::AlignRight, 60);
  const int rows = 150;
  for (int r = 0; r < rows; ++r) {
    list->InsertItem(-1, QString::number(r + 1));
    list->SetItemText(r, 1, QStringLiteral("row%1.test").arg(r + 1));
    list->SetItemText(r, 2, QString::number(r * 3));
  }
  QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  ASSERT_EQ(PrintPageToPdf(&page, pdf), PrintStatus::Done);
  QStringList pages = PdfPages(pdf);
  ASSERT_GE(pages.size(), 2);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("Tralbex Ping host.test")));
  EXPECT_TRUE(pages[0].contains(QStringLiteral("Host")));  // the header row
  for (int n = 1; n < pages.size(); ++n) {
    EXPECT_FALSE(pages[n].contains(QStringLiteral("Tralbex Ping"))) << "page " << n + 1;
    EXPECT_FALSE(pages[n].contains(QStringLiteral("Host"))) << "page " << n + 1;
  }
  // Every row is printed once, in order, across the pages.
  QString all = pages.join(QString());
  qsizetype last = -1;
  for (int r = 1; r <= rows; ++r) {
    QRegularExpressionMatch m = QRegularExpression(QStringLiteral("row%1\\.test\\b").arg(r)).match(all);
    ASSERT_TRUE(m.hasMatch()) << r;
    EXPECT_GT(m.capturedStart(), last) << r;
    last = m.capturedStart();
  }
}

TEST_F(PageTest, OutputWindowPrintsLinesAndCancelStops) {
  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext missing";
  QTemporaryDir dir;
  FakePage page(services, 3);
  page.show();
  page.JobTitle = "Fake run";
  std::string text;
  for (int i = 1; i <= 120; ++i) text += "line " + std::to_string(i) + "\tvalue\r\n";
  AppendOutput(page.OutputSink(), text);
  QString pdf = dir.filePath(QStringLiteral("text.pdf"));
  ASSERT_EQ(PrintPageToPdf(&page, pdf), PrintStatus::Done);
  QStringList pages = PdfPages(pdf);
  ASSERT_GE(pages.size(), 2);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("Tralbex Fake run")));
  EXPECT_TRUE(pages[0].contains(QStringLiteral("line 1 ")));
  EXPECT_FALSE(pages[1].contains(QStringLiteral("Tralbex Fake run")));
  EXPECT_TRUE(pages.join(QString()).contains(QStringLiteral("line 120")));

  // Cancel after the third line: the job is abandoned.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(dir.filePath(QStringLiteral("cancel.pdf")));
  PrintJob job;
  QStringList seen;
  job.progress = [&](const QString& step) {
    seen << step;
    return seen.size() < 3;
  };
  EXPECT_EQ(PrintSourceTo(printer, page.GetPrintSource(), job), PrintStatus::Cancelled);
  EXPECT_EQ(seen, (QStringList{QStringLiteral("Printing line 1"), QStringLiteral("Printing line 2"),
                               QStringLiteral("Printing line 3")}));
}

TEST_F(PageTest, PrintFailureAndSuccessWithTheProgressDialog) {
  QTemporaryDir dir;
  FakePage page(services, 3);
  page.show();
  AppendOutput(page.OutputSink(), "one line\r\n");
  struct Case {
    const char* name;
    QString file;
    PrintStatus status;
    QString message;
  };
  const Case cases[] = {
      {"unwritable", dir.filePath(QStringLiteral("missing/dir/out.pdf")), PrintStatus::StartDocFailed,
       QStringLiteral("StartDoc failed")},
      {"written", dir.filePath(QStringLiteral("out.pdf")), PrintStatus::Done, QString()},
  };
  for (const Case& c : cases) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(c.file);
    QString shown;
    // Reads and closes the message box the failure opens.
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          shown = box->text();
          box->accept();
        }
    });
    timer.start();
    EXPECT_EQ(PrintWithProgress(&page, &page, printer), c.status) << c.name;
    timer.stop();
    EXPECT_EQ(shown, c.message) << c.name;
    EXPECT_EQ(page.findChild<QDialog*>(QStringLiteral("printingDialog")), nullptr) << c.name;
  }
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("out.pdf"))));
}

TEST_F(AppTest, AboutPageShowsVersionButtonsAndReport) {
  std::unique_ptr<QtSettingsStore> store;
  auto app = Start(store);
  CToolPage* page = app->MainWindow()->Sheet()->PageAt(kAboutPageIndex);
  ASSERT_TRUE(page->Initialized());
  EXPECT_EQ(page->JobTitle, "Client Info");
  EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("version"))->text().startsWith(QStringLiteral("Tralbex ")));
  EXPECT_FALSE(page->Output()->toPlainText().isEmpty());
  auto* web = page->findChild<QPushButton*>(QStringLiteral("web"));
  auto* mail = page->findChild<QPushButton*>(QStringLiteral("mail"));
  web->click();
  mail->click();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[0].startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(opened[1].startsWith(QStringLiteral("mailto:")));
}

TEST(ReportListTest, HeaderSpansTheListAndTitlesNeverOverlap) {
  CFListCtrl list;
  list.resize(600, 200);
  list.InsertColumn(0, QStringLiteral("Full Name"), Qt::AlignLeft, 80);
  // Narrower than its title: widened to the title.
  list.InsertColumn(1, QStringLiteral("Organization Unit"), Qt::AlignLeft, 10);
  list.InsertColumn(2, QStringLiteral("ms"), Qt::AlignRight, 40);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  QHeaderView* header = list.header();
  for (int c = 0; c < list.ColumnCount(); ++c)
    EXPECT_GE(header->sectionSize(c), list.fontMetrics().horizontalAdvance(list.ColumnTitle(c))) << c;
  // The header reaches the right edge of the list instead of stopping after the last column.
  EXPECT_EQ(header->length(), list.viewport()->width());
}

TEST_F(AppTest, PrintShortcutWorksAfterATabChange) {
  std::unique_ptr<QtSettingsStore> store;
  auto app = Start(store);
  CToolDlg* win = app->MainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  win->Sheet()->SelectIndex(4);
  win->Sheet()->SelectIndex(3);  // an empty page: nothing to print yet
  CToolPage* page = win->Sheet()->ActivePage();
  AppendOutput(page->OutputSink(), "now there is\r\n");
  ASSERT_TRUE(win->PrintEnabled());
  // The shortcut reaches the action (whose handler prints); a disabled action would swallow it.
  QAction* print = win->Action(kCmdPrint);
  EXPECT_TRUE(print->isEnabled());
  int triggered = 0;
  QObject::disconnect(print, &QAction::triggered, nullptr, nullptr);  // no print dialog in the test
  QObject::connect(print, &QAction::triggered, [&] { ++triggered; });
  page->HostCombo()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(triggered, 1);
}

TEST_F(AppTest, SelectAllAndCopyInASpinBoxWorkOnTheField) {
  std::unique_ptr<QtSettingsStore> store;
  auto app = Start(store);
  CToolDlg* win = app->MainWindow();
  win->Sheet()->SelectIndex(3);
  auto* page = static_cast<FakePage*>(win->Sheet()->ActivePage());
  auto* list = new CFListCtrl(page);
  page->layout()->addWidget(list);
  list->InsertColumn(0, QStringLiteral("#"), Qt::AlignRight, 30);
  list->InsertItem(-1, QStringLiteral("1"));
  page->list = list;
  auto* spin = new QSpinBox(page);
  spin->setRange(0, 100000);
  spin->setValue(4321);
  page->layout()->addWidget(spin);
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));
  spin->setFocus();
  ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == spin; }, 2000));
  auto* field = spin->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  field->deselect();
  QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(field->selectedText(), QStringLiteral("4321"));
  EXPECT_EQ(list->SelectedCount(), 0) << "the list is left alone";
  EXPECT_EQ(QApplication::focusWidget(), spin);
  QApplication::clipboard()->clear();
  QTest::keyClick(spin, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("4321"));
}

// ---- Save As, Print to PDF, sorting and the report list's context menu --------------------------------

// Answers the next file dialogs with a path and a filter, and remembers what they offered.
struct ChooserStub {
  QString path;
  QString filter;  // empty: the first one offered
  QStringList offered;
  int calls = 0;
  ChooserStub() {
    SetSaveFileChooser([this](QWidget*, const QString&, const QString&, const QStringList& filters, QString* chosen) {
      ++calls;
      offered = filters;
      if (chosen) *chosen = filter.isEmpty() ? filters.value(0) : filter;
      return path;
    });
  }
  ~ChooserStub() { SetSaveFileChooser(nullptr); }
};

// Closes every message box that opens and keeps its text.
struct MessageBoxCatcher {
  QStringList texts;
  QTimer timer;
  MessageBoxCatcher() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
          texts << box->text();
          box->accept();
        }
    });
    timer.start();
  }
};

// A list with the cells that need care in CSV and JSON: separators, quotes, line breaks, non-ASCII,
// grouped numbers, an empty cell in a number column, a column with units and a hidden column.
void FillTrickyList(CFListCtrl* list) {
  list->InsertColumn(0, QStringLiteral("#"), Qt::AlignRight, 30);
  list->InsertColumn(1, QStringLiteral("Host"), Qt::AlignLeft, 150);
  list->InsertColumn(2, QStringLiteral("ms"), Qt::AlignRight, 60);
  list->InsertColumn(3, QStringLiteral("Status"), Qt::AlignLeft, 150);
  list->InsertColumn(4, QStringLiteral("Hidden"), Qt::AlignLeft, 0);
  list->InsertColumn(5, QStringLiteral("Time"), Qt::AlignLeft, 60);
  const char* rows[][6] = {
      {"1", "a.test", "0.05", "Success", "x", "12 ms"},
      {"2", "b, \"quoted\".test", "1,234", "line one\nline two", "y", "3 ms"},
      {"3", "c.test", "", "Failure - Timed Out", "z", ""},
      {"4", "d\xc3\xa9.test", "-7", "caf\xc3\xa9, \"fine\"\r\n", "w", "1 s"},
  };
  for (int r = 0; r < 4; ++r) {
    list->InsertItem(-1, QString::fromUtf8(rows[r][0]));
    for (int c = 1; c < 6; ++c) list->SetItemText(r, c, QString::fromUtf8(rows[r][c]));
  }
}

// What Python's csv module reads from a file: a JSON array of rows.
QJsonArray PythonCsvRows(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("python3"),
          {QStringLiteral("-c"),
           QStringLiteral("import csv, json, sys\n"
                          "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                          "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
           path});
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return {};
  return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

bool HavePython() { return !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty(); }

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(PageTest, SaveAsWritesCsvJsonAndText) {
  QTemporaryDir dir;
  FakePage page(services, 3);
  page.show();
  auto* list = new CFListCtrl(&page);
  page.layout()->addWidget(list);
  page.list = list;
  FillTrickyList(list);
  const QList<int> shown{0, 1, 2, 3, 5};
  ASSERT_EQ(ShownColumns(*list), shown);

  // CSV: quoted where needed, quotes doubled, CR LF after every record, title row first.
  const QString csv = dir.filePath(QStringLiteral("rows.csv"));
  QString error;
  ASSERT_TRUE(SaveSourceTo(page.GetPrintSource(), SaveFormat::Csv, csv, &error)) << error.toStdString();
  const QByteArray bytes = ReadAll(csv);
  EXPECT_TRUE(bytes.startsWith("#,Host,ms,Status,Time\r\n1,a.test,0.05,Success,12 ms\r\n")) << bytes.toStdString();
  EXPECT_TRUE(bytes.contains("2,\"b, \"\"quoted\"\".test\",\"1,234\",\"line one\nline two\",3 ms\r\n"))
      << bytes.toStdString();
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  if (HavePython()) {
    QJsonArray rows = PythonCsvRows(csv);
    ASSERT_EQ(rows.size(), list->ItemCount() + 1);
    for (int r = -1; r < list->ItemCount(); ++r) {
      QJsonArray fields = rows[r + 1].toArray();
      ASSERT_EQ(fields.size(), shown.size()) << r;
      for (qsizetype i = 0; i < shown.size(); ++i) {
        const QString want = r < 0 ? list->ColumnTitle(shown[i]) : list->topLevelItem(r)->text(shown[i]);
        EXPECT_EQ(fields[i].toString(), want) << r << "," << shown[i];
      }
    }
  }

  // JSON: objects keyed by the titles; the number column gives numbers (null where empty), the column
  // with units and the text columns give text.
  const QString json = dir.filePath(QStringLiteral("rows.json"));
  ASSERT_TRUE(SaveSourceTo(page.GetPrintSource(), SaveFormat::Json, json, &error)) << error.toStdString();
  QJsonParseError parse;
  QJsonDocument doc = QJsonDocument::fromJson(ReadAll(json), &parse);
  ASSERT_EQ(parse.error, QJsonParseError::NoError);
  QJsonArray array = doc.array();
  ASSERT_EQ(array.size(), 4);
  EXPECT_EQ(array[0].toObject().keys(), (QStringList{"#", "Host", "Status", "Time", "ms"}));
  EXPECT_EQ(array[0].toObject()["#"], QJsonValue(1));
  EXPECT_EQ(array[0].toObject()["ms"], QJsonValue(0.05));
  EXPECT_EQ(array[1].toObject()["ms"], QJsonValue(1234));
  EXPECT_TRUE(array[2].toObject()["ms"].isNull());
  EXPECT_EQ(array[3].toObject()["ms"], QJsonValue(-7));
  EXPECT_EQ(array[0].toObject()["Time"], QJsonValue(QStringLiteral("12 ms")));
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(array[r].toObject()["Host"].toString(), list->topLevelItem(r)->text(1)) << r;
    EXPECT_EQ(array[r].toObject()["Status"].toString(), list->topLevelItem(r)->text(3)) << r;
  }

  // Text: what the output window shows, line by line; a list page has no text form and the reverse.
  page.list = nullptr;
  AppendOutput(page.OutputSink(), "first\tline\r\nsecond line\r\n");
  const QString txt = dir.filePath(QStringLiteral("out.txt"));
  ASSERT_TRUE(SaveSourceTo(page.GetPrintSource(), SaveFormat::Text, txt, &error)) << error.toStdString();
  EXPECT_EQ(ReadAll(txt), QByteArray("first\tline\nsecond line\n"));
  EXPECT_FALSE(SaveSourceTo(page.GetPrintSource(), SaveFormat::Csv, txt, &error));
  EXPECT_EQ(ReadAll(txt), QByteArray("first\tline\nsecond line\n")) << "a refused save leaves the file";
}

TEST_F(AppTest, SaveAsFromTheMenuChoosesTheFormatAndReportsFailures) {
  std::unique_ptr<QtSettingsStore> store;
  auto app = Start(store);
  CToolDlg* win = app->MainWindow();
  win->Sheet()->SelectIndex(3);
  auto* page = static_cast<FakePage*>(win->Sheet()->ActivePage());
  EXPECT_FALSE(win->SaveAsEnabled()) << "nothing shown yet";
  auto* list = new CFListCtrl(page);
  page->layout()->addWidget(list);
  page->list = list;
  FillTrickyList(list);
  ASSERT_TRUE(win->SaveAsEnabled());
  ASSERT_TRUE(QTest::qWaitForWindowActive(win));

  struct Case {
    const char* name;
    QString file;     // as typed
    int filter;       // index of the filter chosen
    QString written;  // the file that results (empty: none)
    const char* start;
  };
  const Case cases[] = {
      {"csv by filter, suffix added", dir.filePath(QStringLiteral("a")), 0, dir.filePath(QStringLiteral("a.csv")),
       "#,Host"},
      {"json by filter, suffix added", dir.filePath(QStringLiteral("b")), 1, dir.filePath(QStringLiteral("b.json")),
       "["},
      {"typed suffix wins", dir.filePath(QStringLiteral("c.json")), 0, dir.filePath(QStringLiteral("c.json")), "["},
  };
  for (const Case& c : cases) {
    ChooserStub chooser;
    chooser.path = c.file;
    QTest::keyClick(page->HostCombo(), Qt::Key_S, Qt::ControlModifier);  // Ctrl+S is Save As
    ASSERT_EQ(chooser.calls, 1) << c.name;
    chooser.filter = chooser.offered.value(c.filter);
    chooser.calls = 0;
    win->OnSaveAs();
    EXPECT_EQ(chooser.offered, (QStringList{QStringLiteral("CSV files (*.csv)"), QStringLiteral("JSON files (*.json)")}));
    EXPECT_TRUE(ReadAll(c.written).startsWith(c.start)) << c.name;
  }

  // A folder that is not there, and a folder in place of the file: a clear message, the rows stay.
  QFile existing(dir.filePath(QStringLiteral("keep.csv")));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("old");
  existing.close();
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.csv")));
  for (const QString& bad : {dir.filePath(QStringLiteral("missing/x.csv")), dir.filePath(QStringLiteral("folder.csv"))}) {
    ChooserStub chooser;
    chooser.path = bad;
    MessageBoxCatcher boxes;
    win->OnSaveAs();
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.isEmpty(); }, 3000)) << bad.toStdString();
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Cannot write "))) << boxes.texts[0].toStdString();
    EXPECT_EQ(list->ItemCount(), 4);
  }
  EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("keep.csv"))), QByteArray("old"));

  // Cancelled: nothing written, no message.
  ChooserStub cancel;
  MessageBoxCatcher boxes;
  win->OnSaveAs();
  QTest::qWait(60);
  EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(PageTest, PrintWithoutAPrinterWritesAPdf) {
  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext missing";
  QTemporaryDir dir;
  FakePage page(services, 3);
  page.show();
  page.JobTitle = "Ping 127.0.0.1";
  AppendOutput(page.OutputSink(), "Reply from 127.0.0.1\t0.05 ms\r\n");
  SetPrinterAvailableForTest([] { return false; });
  {
    ChooserStub chooser;
    chooser.path = dir.filePath(QStringLiteral("printout"));  // the suffix is added
    MessageBoxCatcher boxes;
    PrintWithDialog(&page, &page);
    EXPECT_EQ(chooser.calls, 1);
    EXPECT_EQ(chooser.offered, QStringList{QStringLiteral("PDF files (*.pdf)")});
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
  }
  const QString pdf = dir.filePath(QStringLiteral("printout.pdf"));
  EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF"));
  const QString text = PdfPages(pdf).join(QString());
  EXPECT_TRUE(text.contains(QStringLiteral("Tralbex Ping 127.0.0.1"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Reply from 127.0.0.1"))) << text.toStdString();

  // A folder that is not there: said plainly, no file.
  {
    ChooserStub chooser;
    chooser.path = dir.filePath(QStringLiteral("missing/printout.pdf"));
    MessageBoxCatcher boxes;
    EXPECT_EQ(PrintToPdfWithDialog(&page, &page), PrintStatus::StartDocFailed);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Cannot write "))) << boxes.texts[0].toStdString();
  }
  SetPrinterAvailableForTest(nullptr);
}

TEST(ReportListTest, CellOrder) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of CompareReportCells(a, b)
  };
  const Case cases[] = {
      {"2", "10", -1},           {"0.05", "0.5", -1},       {"12 ms", "9 ms", 1},     {"1,234", "999", 1},
      {"-3", "2", -1},           {"5%", "40%", -1},         {"  7.50", "12.00", -1},  {"3", "3", 0},
      {"9.0.0.1", "10.0.0.1", -1}, {"10.0.0.2", "10.0.0.10", -1}, {"192.168.1.1", "192.168.1.1", 0},
      {"apple", "Banana", -1},   {"BETA", "alpha", 1},      {"7", "10.0.0.1", -1},   {"10.0.0.1", "host", -1},
      {"99", "Timeout", -1},     {"zeta", "", -1},          {"", "1", 1},            {"", "", 0},
      {"300.1.1.1", "30", 1},    // not an address: text after numbers
  };
  for (const Case& c : cases) {
    const int got = CompareReportCells(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(ReportCellNumber(QStringLiteral("1,234.5"), false), 1234.5);
  EXPECT_FALSE(ReportCellNumber(QStringLiteral("12 ms"), false).has_value());
  EXPECT_FALSE(ReportCellNumber(QStringLiteral("1,23"), false).has_value());
  EXPECT_FALSE(ReportCellNumber(QStringLiteral("3com"), true).has_value());
}

TEST(ReportListTest, HeaderClickSortsBothWaysWithEmptyCellsLast) {
  CFListCtrl list;
  list.InsertColumn(0, QStringLiteral("#"), Qt::AlignRight, 30);
  list.InsertColumn(1, QStringLiteral("Address"), Qt::AlignLeft, 120);
  list.InsertColumn(2, QStringLiteral("ms"), Qt::AlignRight, 60);
  const char* rows[][3] = {{"1", "10.0.0.10", "12 ms"}, {"2", "10.0.0.9", ""}, {"3", "", "0.05 ms"},
                           {"4", "9.255.0.1", "1,234 ms"}, {"5", "10.0.0.9", "3 ms"}};
  for (int r = 0; r < 5; ++r) {
    list.InsertItem(-1, QString::fromLatin1(rows[r][0]));
    list.SetItemText(r, 1, QString::fromLatin1(rows[r][1]));
    list.SetItemText(r, 2, QString::fromLatin1(rows[r][2]));
  }
  list.SelectRow(3);
  list.resize(400, 200);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  auto order = [&] {  // as shown
    QString ids;
    for (int r = 0; r < list.ItemCount(); ++r) ids += list.topLevelItem(r)->text(0);
    return ids;
  };
  auto click = [&](int column) {
    const int x = list.header()->sectionViewportPosition(column) + 5;
    QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {}, QPoint(x, list.header()->height() / 2));
  };
  struct Step {
    int column;
    const char* ids;
  };
  const Step steps[] = {
      {1, "42513"},  // addresses by value, stable among equals, the empty one last
      {1, "12543"},  // the other way round: still last
      {2, "35142"},  // times by value
      {2, "41532"},
  };
  for (const Step& s : steps) {
    click(s.column);
    EXPECT_EQ(order(), QString::fromLatin1(s.ids)) << s.column;
    EXPECT_EQ(list.SortColumn(), s.column);
  }
  EXPECT_EQ(list.SelectedCount(), 1);
  EXPECT_EQ(list.selectedItems().value(0)->text(0), QStringLiteral("4")) << "the selection moves with its row";
  // Rows a page adds while a sort is in force are filled where InsertItem put them, then take their place.
  click(2);
  ASSERT_EQ(order(), QStringLiteral("35142"));
  const int row = list.InsertItem(-1, QStringLiteral("6"));
  EXPECT_EQ(row, 5);
  list.SetItemText(row, 1, QStringLiteral("10.0.0.1"));
  list.SetItemText(row, 2, QStringLiteral("5 ms"));
  EXPECT_EQ(list.ItemText(row, 0), QStringLiteral("6"));
  QTest::qWait(20);
  EXPECT_EQ(order(), QStringLiteral("356142"));
  // The page's row numbers still name the rows it made: it may update the third row while sorted.
  for (int r = 0; r < 6; ++r) EXPECT_EQ(list.ItemText(r, 0), QString::number(r + 1)) << r;
  list.SetItemText(2, 2, QStringLiteral("99 ms"));
  list.SetItemText(1, 1, QStringLiteral("1.1.1.1"));
  QTest::qWait(20);
  EXPECT_EQ(order(), QStringLiteral("561342"));
  EXPECT_EQ(list.ItemText(1, 1), QStringLiteral("1.1.1.1"));
  // A page that inserts at the top (newest first) while sorted.
  EXPECT_EQ(list.InsertItem(0, QStringLiteral("0")), 0);
  list.SetItemText(0, 2, QStringLiteral("4 ms"));
  EXPECT_EQ(list.ItemText(1, 0), QStringLiteral("1"));
  QTest::qWait(20);
  EXPECT_EQ(order(), QStringLiteral("5061342"));
  // Rows taken away by QTreeWidget's own calls leave the page's numbering consistent.
  delete list.takeTopLevelItem(0);  // "5"
  EXPECT_EQ(list.ItemText(5, 0), QStringLiteral("6"));
  EXPECT_EQ(list.ItemCount(), 6);
  list.DeleteAllItems();
  for (const char* id : {"9", "8"}) {
    const int r = list.InsertItem(-1, QString::fromLatin1(id));
    list.SetItemText(r, 2, QStringLiteral("%1 ms").arg(id));
  }
  QTest::qWait(20);
  EXPECT_EQ(order(), QStringLiteral("89")) << "a cleared list keeps its order for the next run";
  click(0);
  EXPECT_EQ(order(), QStringLiteral("89"));
  // A list that sorts by its own rules shows the page's order and ignores the clicks.
  list.SetSortable(false);
  EXPECT_EQ(order(), QStringLiteral("98"));
  click(0);
  click(1);
  EXPECT_EQ(order(), QStringLiteral("98"));
  EXPECT_FALSE(list.header()->isSortIndicatorShown());
}

TEST(ReportListTest, RowAddresses) {
  struct Case {
    QStringList cells;
    const char* address;
  };
  const Case cases[] = {
      {{"1", "127.0.0.1", "56", "0.05", "Success"}, "127.0.0.1"},
      {{"1", "peer.example.test", "56", "Success"}, "peer.example.test"},
      {{"3", "12 ms", "0", "gw.test", "10.1.2.3"}, "10.1.2.3"},  // an address before a name
      {{"1", "localhost", "Success"}, "localhost"},
      {{"2", "Reply from 10.9.8.7: bytes=32"}, "10.9.8.7"},
      {{"1", "0.05", "1,234", "Failure - Timed Out"}, ""},
      {{"1", "300.1.2.3", "Success"}, ""},
      {{"1", "e-mail@example.test"}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AddressOfCells(c.cells), QString::fromLatin1(c.address)) << c.cells.join(QLatin1Char('|')).toStdString();
}

TEST_F(AppTest, ContextMenuCopiesAndStartsAnotherPageOnTheRowsAddress) {
  std::unique_ptr<QtSettingsStore> store;
  auto app = Start(store);
  CToolDlg* win = app->MainWindow();
  win->Sheet()->SelectIndex(1);
  auto* page = static_cast<FakePage*>(win->Sheet()->ActivePage());
  auto* list = new CFListCtrl(page);
  page->layout()->addWidget(list);
  page->list = list;
  list->InsertColumn(0, QStringLiteral("#"), Qt::AlignRight, 30);
  list->InsertColumn(1, QStringLiteral("Host"), Qt::AlignLeft, 120);
  list->InsertColumn(2, QStringLiteral("Status"), Qt::AlignLeft, 120);
  list->InsertItem(-1, QStringLiteral("1"));
  list->SetItemText(0, 1, QStringLiteral("127.0.0.1"));
  list->SetItemText(0, 2, QStringLiteral("Success"));
  list->InsertItem(-1, QStringLiteral("2"));
  list->SetItemText(1, 2, QStringLiteral("Timed Out"));
  list->SelectRow(0);

  auto action = [](QMenu* menu, const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
  std::unique_ptr<QMenu> menu(list->BuildContextMenu(0));
  QApplication::clipboard()->clear();
  action(menu.get(), "copyRows")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("#\tHost\tStatus\t\r\n1\t127.0.0.1\tSuccess\t\r\n"));
  action(menu.get(), "copyAllRows")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(),
            QStringLiteral("#\tHost\tStatus\t\r\n1\t127.0.0.1\tSuccess\t\r\n2\t\tTimed Out\t\r\n"));
  // A row without an address offers only the copies.
  std::unique_ptr<QMenu> plain(list->BuildContextMenu(1));
  EXPECT_EQ(action(plain.get(), "pingAddress"), nullptr);
  EXPECT_NE(action(plain.get(), "copyAllRows"), nullptr);

  struct Case {
    const char* action;
    const char* text;
    int page;
  };
  const Case cases[] = {{"pingAddress", "Ping this address", 3},
                        {"traceAddress", "Trace to this address", 4},
                        {"lookupAddress", "Look this up", 5},
                        {"whoisAddress", "Whois this address", 7}};
  for (const Case& c : cases) {
    QAction* a = action(menu.get(), c.action);
    ASSERT_NE(a, nullptr) << c.action;
    EXPECT_EQ(a->text(), QString::fromLatin1(c.text));
    a->trigger();
    EXPECT_EQ(win->Sheet()->ActiveIndex(), c.page) << c.action;
    CToolPage* target = win->Sheet()->PageAt(c.page);
    EXPECT_EQ(target->HostCombo()->currentText(), QStringLiteral("127.0.0.1")) << c.action;
    EXPECT_EQ(target->RunState.load(), Running) << c.action;
  }
  // A busy page is not restarted: a message says so and it keeps its run.
  win->Sheet()->SelectIndex(1);
  MessageBoxCatcher boxes;
  action(menu.get(), "pingAddress")->trigger();
  ASSERT_TRUE(WaitFor([&] { return !boxes.texts.isEmpty(); }, 3000));
  EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("busy")));
  for (const Case& c : cases) {
    CToolPage* target = win->Sheet()->PageAt(c.page);
    target->PressStart();
    EXPECT_TRUE(WaitFor([&] { return target->RunState.load() == Idle; }, 3000)) << c.action;
  }
}

// ---- Appearance ------------------------------------------------------------------------------------------

TEST_F(AppTest, AppearanceIsChosenInPreferencesKeptAndAppliedAtStart) {
  const QPalette desktop = QApplication::palette();
  const QString desktopStyle = QApplication::style()->name();
  std::unique_ptr<QtSettingsStore> store;
  {
    auto app = Start(store);
    CPreferencesDialog dialog(app->Services(), MachineSettings{}, IcmpAccess{});
    EXPECT_EQ(dialog.ChosenAppearance(), Appearance::System);
    dialog.findChild<QRadioButton*>(QStringLiteral("appearanceDark"))->click();
    dialog.accept();
    EXPECT_EQ(store->ReadIntSetting("Settings", "Appearance", -1), 2);
    EXPECT_TRUE(IsDarkPalette(QApplication::palette()));
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    // The report list draws its rows in the light text of the dark palette.
    CFListCtrl list;
    EXPECT_EQ(list.NormalTextColor(), DarkPalette().color(QPalette::Text));
    ApplyAppearance(Appearance::System);
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), desktop.color(QPalette::Base));
    app->ShutDown(0);
  }
  {
    // The next start takes the stored look before the window is made.
    auto app = Start(store);
    EXPECT_TRUE(IsDarkPalette(QApplication::palette()));
    EXPECT_TRUE(IsDarkPalette(app->MainWindow()->palette()));
    CPreferencesDialog dialog(app->Services(), MachineSettings{}, IcmpAccess{});
    EXPECT_EQ(dialog.ChosenAppearance(), Appearance::Dark);
    dialog.findChild<QRadioButton*>(QStringLiteral("appearanceLight"))->click();
    dialog.accept();
    EXPECT_EQ(ReadAppearance(*store), Appearance::Light);
    EXPECT_FALSE(IsDarkPalette(QApplication::palette()));
    dialog.findChild<QRadioButton*>(QStringLiteral("appearanceSystem"))->click();
    dialog.accept();
    EXPECT_EQ(ReadAppearance(*store), Appearance::System);
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), desktop.color(QPalette::Base));
    EXPECT_EQ(QApplication::style()->name(), desktopStyle);
    app->ShutDown(0);
  }
  // Out of range reads as System.
  store->WriteIntSetting("Settings", "Appearance", 9);
  EXPECT_EQ(ReadAppearance(*store), Appearance::System);
}

}  // namespace
}  // namespace tralbex
