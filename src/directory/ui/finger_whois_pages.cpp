#include "directory/ui/finger_whois_pages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "directory/servers.h"
#include "directory/ui/session_driver.h"
#include "net/output.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {

constexpr unsigned kFingerDescription = 1231;
constexpr unsigned kWhoisDescription = 1238;
constexpr int kFingerHelp = 900;
constexpr int kWhoisHelp = 1000;
// How often a Stop request that reached the page without the button (Enter key) is looked for.
constexpr int kStopWatchMs = 100;

QString Text(unsigned id) { return QString::fromStdString(LoadText(id)); }

}  // namespace

CSessionPage::CSessionPage(PageServices& services, SessionMember member, const QString& tabTitle,
                           unsigned descriptionId, int helpTopic, QWidget* parent)
    : CToolPage(services, tabTitle, descriptionId, helpTopic, parent),
      member_(member),
      port_(MemberInfo(member).port) {}

CSessionPage::~CSessionPage() { delete driver_; }

bool CSessionPage::SessionActive() const { return driver_ && driver_->Active(); }

void CSessionPage::SetSessionPort(uint16_t port) {
  port_ = port;
  if (driver_) driver_->session().SetPort(port);
}

void CSessionPage::WatchStopRequests() {
  // The framework turns a press during an operation into StopRequested; a session has no worker to
  // notice that, so the page ends it here.
  connect(StartButton(), &QPushButton::clicked, this, &CSessionPage::CheckStopRequest);
  stopWatch_ = new QTimer(this);
  stopWatch_->setInterval(kStopWatchMs);
  connect(stopWatch_, &QTimer::timeout, this, &CSessionPage::CheckStopRequest);
}

void CSessionPage::CheckStopRequest() {
  if (SessionActive() && RunState.load() == StopRequested) driver_->Cancel();
}

void CSessionPage::StartSessionFor(const std::string& host, const std::string& request) {
  if (!driver_) {
    driver_ = new SessionDriver(member_, OutputSink(), PageSink(), &RunState);
    driver_->session().SetPort(port_);
  }
  if (driver_->Start(host, request) && stopWatch_) stopWatch_->start();
}

intptr_t CSessionPage::OnToolMessage(unsigned msg, uintptr_t w, intptr_t) {
  if (msg == WM_TOOL_NOTIFY0 && w != 0) {
    StopAnimation();
    if (stopWatch_) stopWatch_->stop();
  }
  return 0;
}

// ---- Finger ----------------------------------------------------------------------------------------

CToolFinger::CToolFinger(PageServices& services, QWidget* parent)
    : CSessionPage(services, SessionMember::Finger, QStringLiteral("Finger"), kFingerDescription, kFingerHelp, parent) {}

void CToolFinger::InitPage() {
  MakeHostCombo(Text(text_id::kFingerLabel));
  StandardLayout(nullptr);
  StatusLine()->hide();
  Output()->setMaximumBlockCount(0);
  LoadHistory(HostCombo(), "Finger");
  WatchStopRequests();
}

void CToolFinger::OnStart() {
  const QString typed = HostCombo()->currentText();
  std::string text = CleanHostName(typed.toStdString());
  if (text.empty()) return;
  SaveHistory(HostCombo(), typed, "Finger");
  StartAnimation();
  JobTitle = "Finger " + text;
  StartSessionFor(text, text);
}

// ---- Whois -----------------------------------------------------------------------------------------

CToolWhois::CToolWhois(PageServices& services, QWidget* parent)
    : CSessionPage(services, SessionMember::Whois, QStringLiteral("Whois"), kWhoisDescription, kWhoisHelp, parent) {}

void CToolWhois::InitPage() {
  const std::vector<std::string> builtIn = BuiltInWhoisServers(&Settings());

  search_ = new QComboBox(this);
  search_->setObjectName(QStringLiteral("search"));
  search_->setEditable(true);
  search_->setInsertPolicy(QComboBox::NoInsert);
  search_->setMaxVisibleItems(20);
  search_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* searchLabel = new QLabel(Text(text_id::kSearchLabel), this);
  searchLabel->setObjectName(QStringLiteral("searchLabel"));
  searchLabel->setBuddy(search_);
  MakeHostCombo(Text(text_id::kServerLabel));

  // Search text and server one above the other, equally wide, the buttons beside the search text.
  auto* column = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  fields->addWidget(searchLabel, 0, 0);
  fields->addWidget(search_, 0, 1);
  fields->addWidget(HostLabel(), 1, 0);
  fields->addWidget(HostCombo(), 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(MakeBusyIndicator());
  buttons->addWidget(MakeStartButton());
  buttons->addWidget(MakeClearButton());
  buttons->addWidget(MakeHelpButton());
  fields->addLayout(buttons, 0, 2);
  fields->setColumnStretch(1, 1);
  column->addLayout(fields);
  column->addWidget(MakeOutputWindow(), 1);
  // These pages have no status line: everything they say goes to the output.
  MakeStatusLine()->hide();
  Output()->setMaximumBlockCount(0);

  HostCombo()->setEditText(QString::fromStdString(builtIn.front()));
  LoadHistory(HostCombo(), "Whois", "Server");
  LoadHistory(search_, "Whois");
  for (const auto& server : builtIn) {
    const QString name = QString::fromStdString(server);
    if (HostCombo()->findText(name, Qt::MatchFixedString) < 0) HostCombo()->addItem(name);
  }
  HostCombo()->setCurrentIndex(0);
  WatchStopRequests();
}

void CToolWhois::OnStart() {
  const QString typedServer = HostCombo()->currentText();
  std::string server = CleanHostName(typedServer.toStdString());
  if (server.empty()) return;
  const QString search = search_->currentText();
  SaveHistory(HostCombo(), typedServer, "Whois", "Server");
  SaveHistory(search_, search, "Whois");
  StartAnimation();
  JobTitle = "Whois " + search.toStdString() + " at " + server;
  StartSessionFor(server, search.toStdString());
}

}  // namespace tralbex

tralbex::CToolPage* CreateFingerPage(tralbex::PageServices& services) { return new tralbex::CToolFinger(services); }
tralbex::CToolPage* CreateWhoisPage(tralbex::PageServices& services) { return new tralbex::CToolWhois(services); }
