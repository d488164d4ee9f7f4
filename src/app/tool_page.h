// CToolPage: the common base of every tool page in the main window's tabbed sheet.
//
// How to write a page
// -------------------
// 1. Derive from tralbex::CToolPage. In the constructor pass the services, the tab title, the description
//    string id (0 = none) and the help topic number; build nothing else there: pages are created for every
//    tab at start, but a page's controls are built only when its tab is first shown.
// 2. Override InitPage() to build the controls. Use the Make* helpers for the standard controls (they carry
//    the object names tests look for: "host", "output", "status", "start", "clear", "help", "busy") and put
//    them in layouts (never absolute coordinates); StandardLayout() gives the usual arrangement. Read the
//    tool's settings with Settings().ReadIntSetting(...) and LoadHistory(HostCombo(), "Ping").
//    RunState becomes Idle after InitPage() returns.
// 3. Override OnStart(): it runs only while RunState is Idle (a press while an operation runs just sets
//    StopRequested). Clamp and save the parameters, host = CleanHostName(text) (empty: return, show
//    nothing), SaveHistory(...), RunState = Running, JobTitle = ..., then StartWorker([...] { engine(...); }).
//    StartWorker already handles "thread creation failed" (status text 11268, back to Idle).
// 4. The worker receives OutputSink(), StatusSink(), PageSink() and RunState. It reports through
//    PageSink()->Send(WM_TOOL_NOTIFYn, w, l) (synchronous, answered on the GUI thread by OnToolMessage) and
//    sends WM_TOOL_RUNSTATE at its start and, after setting RunState = Idle, at its end; the Start caption
//    follows (override StartStopTextIds() for another caption pair).
// 5. Register the page in its subsystem's CMakeLists:
//        tralbex_add_page(INDEX 3 FACTORY CreatePingPage LIBS tralbex_icmp_ui)
//    and define the factory at global scope (outside any namespace):
//        tralbex::CToolPage* CreatePingPage(tralbex::PageServices& services) { return new CToolPing(services); }
// 6. A page with a report list returns it from GetPrintSource() while it is the visible output; Print,
//    Copy and Select All of the main window then work on it.
// 7. A page that works on one host may override StartWith(host) (usually `return StartWithHost(host);`)
//    so the report lists' "Ping this address" and its kin can start it with a row's address.
// 8. The sheet stops every page's workers before it deletes the pages. A page whose workers use its own
//    members calls ShutdownWorkers(0) in its destructor too, so they end before those members go.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/settings.h"
#include "net/sinks.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tralbex {

class CFListCtrl;
class GuiOutputSink;  // app/gui_sinks.h
class GuiPageSink;
class GuiStatusSink;
class CToolPage;
class CToolSheet;

struct SocketsStartupData;  // net/sockets_startup.h

// What every page receives from the application. It outlives every page.
struct PageServices {
  explicit PageServices(SettingsStore& store) : settings(store) {}
  SettingsStore& settings;                 // the per-user settings store
  int rawSock = 0;                         // 1: the echo engines use raw ICMP sockets
  uint32_t appletsMask = 0;                // pages hidden by the machine-wide switch
  TraceSink* trace = nullptr;              // diagnostic lines; never null once the application runs
  const SocketsStartupData* sockets = nullptr;
  QWidget* mainWindow = nullptr;           // parent for message boxes; set once the main window exists
  std::function<void(const QString&)> setStatusBarText;  // the main window's status bar
};

// The factory every page provides: `tralbex::CToolPage* CreateXxxPage(tralbex::PageServices&)`.
using PageFactory = CToolPage* (*)(PageServices&);

// What Print, Copy and Select All work on for a page: a text output window or a report list.
struct PrintSource {
  QPlainTextEdit* text = nullptr;
  CFListCtrl* list = nullptr;
  bool Empty() const;  // no text / no rows (or neither control)
};

class CToolPage : public QWidget {
  Q_OBJECT

 public:
  CToolPage(PageServices& services, const QString& tabTitle, unsigned descriptionId, int helpTopic,
            QWidget* parent = nullptr);
  ~CToolPage() override;

  // Title of the last started operation; Print uses it in its heading ("Tralbex %s").
  std::string JobTitle;
  // The page-worker contract: Running 0, Idle 1, StopRequested 2; 0 until the page is initialised.
  ::tralbex::RunState RunState{0};
  // One-line description shown in the status bar when the tab becomes active (empty: nothing shown).
  std::string Description;

  const QString& TabTitle() const { return tabTitle_; }
  int HelpTopic() const { return helpTopic_; }
  void SetSheet(CToolSheet* sheet) { sheet_ = sheet; }
  CToolSheet* Sheet() const { return sheet_; }
  PageServices& Services() const { return services_; }
  SettingsStore& Settings() const { return services_.settings; }

  // Builds the controls once (InitPage) and sets RunState to Idle. Called on the first show; tests may
  // call it directly.
  void EnsureInitialized();
  bool Initialized() const { return initialized_; }

  // The Start button: Stop request while not Idle, else OnStart().
  void PressStart();
  // Reloads the Start button caption from RunState.
  void UpdateStartCaption();

  // --- Sinks for workers (valid while the page lives; inert once it is being destroyed) ---------------
  OutputWindow* OutputSink();               // bound to the "output" window (make that window first)
  StatusWindow* StatusSink();               // bound to the "status" line (make that line first)
  PageWindow* PageSink();                   // Send() reaches OnToolMessage on the GUI thread
  // A sink for any other output window of the page (the Scan page's second window).
  OutputWindow* MakeOutputSink(QPlainTextEdit* edit);

  // Starts a worker thread. False when the thread cannot be created: status "thread creation failed" and
  // RunState back to Idle. Any number may run; the page waits for all of them before it goes.
  bool StartWorker(std::function<void()> work);
  // Asks running workers to stop (Running -> StopRequested), keeps the GUI responsive for up to `waitMs`
  // while they end, then makes every sink inert and joins the threads. The sheet calls it before it
  // deletes the page.
  void ShutdownWorkers(int waitMs = 3000);

  // --- Host histories: values prefix0 .. prefix149 of `section` (prefix null: "Name") -------------------
  void LoadHistory(QComboBox* combo, const char* section, const char* prefix = nullptr);
  void SaveHistory(QComboBox* combo, const QString& text, const char* section, const char* prefix = nullptr,
                   int extra = 0);

  // --- Standard controls (null until created by the Make* helpers) ------------------------------------
  QComboBox* HostCombo() const { return host_; }
  QPlainTextEdit* Output() const { return output_; }
  QLabel* StatusLine() const { return status_; }
  QPushButton* StartButton() const { return start_; }
  QLabel* HostLabel() const { return hostLabel_; }

  // The control Print, Copy and Select All use; default: the output window.
  virtual PrintSource GetPrintSource() const;
  // True while Copy from the output window and Select All must do nothing (the Info page while its
  // report view is shown).
  virtual bool BlocksEditCommands() const { return false; }

  // Starts the page's operation on `host` (the report lists' address commands). False when the page takes
  // no host this way or is busy; default: no.
  virtual bool StartWith(const QString& host) {
    (void)host;
    return false;
  }

  // Busy animation (hidden while idle).
  void StartAnimation();
  void StopAnimation();
  bool Animating() const;

  // Opens the bundled help at this page's topic.
  void ShowHelp();

  // Applies a notification from a worker (WM_TOOL_RUNSTATE reloads the caption first). GUI thread only.
  intptr_t DispatchToolMessage(unsigned msg, uintptr_t w, intptr_t l);

 protected:
  // Builds the tool's controls. Called once, on the first show.
  virtual void InitPage() = 0;
  // Starts the operation (RunState is Idle when called).
  virtual void OnStart() {}
  // Clear button: empties the output window; pages that also keep lists extend it.
  virtual void OnClear();
  // Worker notifications (WM_TOOL_RUNSTATE, WM_TOOL_NOTIFY0 .. 5). Default: nothing, returns 0.
  virtual intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l);
  // String ids of the Start button captions while running / otherwise.
  virtual std::pair<unsigned, unsigned> StartStopTextIds() const { return {321, 322}; }
  // Called by SaveHistory after the text became item 0, before the list is written (the LDAP page stores
  // the search root of a server here).
  virtual void SaveHistoryExtra(QComboBox* combo, const char* section, const char* prefix) {
    (void)combo, (void)section, (void)prefix;
  }

  // StartWith for a page whose host is typed into `field` (null: the host combo): builds the page, puts
  // `host` there and presses Start. False while an operation runs.
  bool StartWithHost(const QString& host, QComboBox* field = nullptr);

  // Helpers that create the standard controls as children of this page.
  QComboBox* MakeHostCombo(const QString& label);
  QPlainTextEdit* MakeOutputWindow(const QString& objectName = QStringLiteral("output"));
  QLabel* MakeStatusLine();
  QPushButton* MakeStartButton();
  QPushButton* MakeClearButton();
  QPushButton* MakeHelpButton();
  QWidget* MakeBusyIndicator();
  // The usual arrangement: [label host Start Clear Help busy] / options / output / status. Any of the
  // pieces may be null. Creates whatever standard control is still missing for the given flags.
  QBoxLayout* StandardLayout(QWidget* options, bool withHost = true, bool withOutput = true);

  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void ReapWorkers();

  PageServices& services_;
  QString tabTitle_;
  int helpTopic_;
  CToolSheet* sheet_ = nullptr;
  bool initialized_ = false;

  QComboBox* host_ = nullptr;
  QLabel* hostLabel_ = nullptr;
  QPlainTextEdit* output_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* help_ = nullptr;
  QWidget* busy_ = nullptr;

  std::shared_ptr<GuiOutputSink> outputSink_;
  std::vector<std::shared_ptr<GuiOutputSink>> extraSinks_;
  std::shared_ptr<GuiStatusSink> statusSink_;
  std::shared_ptr<GuiPageSink> pageSink_;
  std::vector<Worker> workers_;
};

// Opens a URL with the desktop's handler (http:, mailto:). Tests replace the opener.
bool OpenUrl(const QString& url);
void SetUrlOpener(std::function<bool(const QString&)> opener);  // empty: the desktop's

// Registers the shell's bundled resources (logo, icon, help); safe to call more than once.
void EnsureAppResources();

// Shows the bundled help at a topic (0: contents).
void ShowHelpTopic(QWidget* parent, int topic);

}  // namespace tralbex
