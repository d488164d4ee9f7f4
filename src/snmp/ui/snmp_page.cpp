#include "snmp/ui/snmp_page.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "net/output.h"
#include "net/text_ids.h"
#include "net/texts.h"
#include "snmp/mib.h"
#include "snmp/ui/object_selector.h"

namespace tralbex {

namespace {

constexpr int kHelpTopic = 1300;
// A walk's table columns: a tab stop every 64 dialog units, a dialog unit being a quarter of the
// average character width.
constexpr int kTabStopDialogUnits = 64;
// Stop closes the worker's socket only if it is still open this long after the stop request.
constexpr int kStopGraceMs = 100;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string Std(const QString& s) { return s.toStdString(); }

}  // namespace

CTPsnmp::CTPsnmp(PageServices& services, QWidget* parent)
    : CToolPage(services, Q(LoadText(text_id::kSnmpCaption)), text_id::kSnmpDescription, kHelpTopic, parent) {}

CTPsnmp::~CTPsnmp() {
  socket_.Interrupt();
  ShutdownWorkers(0);
}

void CTPsnmp::InitPage() {
  // The MIB loader's lines go to the program's trace, like the probes' (set before the file is read).
  SetMibLog(Services().trace);
  MakeHostCombo(Q(LoadText(text_id::kSnmpAddressLabel)));

  auto* options = new QWidget(this);
  auto* grid = new QGridLayout(options);
  grid->setContentsMargins(0, 0, 0, 0);
  community_ = new QLineEdit(options);
  community_->setObjectName(QStringLiteral("community"));
  community_->setMaxLength(static_cast<int>(kSnmpMaxCommunity));
  what_ = new QLineEdit(options);
  what_->setObjectName(QStringLiteral("what"));
  what_->setMaxLength(static_cast<int>(kSnmpMaxOidText));
  select_ = new QPushButton(QStringLiteral("..."), options);
  select_->setObjectName(QStringLiteral("selectObject"));
  select_->setMaximumWidth(select_->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
  connect(select_, &QPushButton::clicked, this, &CTPsnmp::OnSelectObject);
  auto* communityLabel = new QLabel(Q(LoadText(text_id::kSnmpCommunityLabel)), options);
  communityLabel->setBuddy(community_);
  auto* whatLabel = new QLabel(Q(LoadText(text_id::kSnmpWhatLabel)), options);
  whatLabel->setBuddy(what_);

  const unsigned modeTexts[3] = {text_id::kSnmpGet, text_id::kSnmpGetNext, text_id::kSnmpWalk};
  const char* modeNames[3] = {"get", "getNext", "walk"};
  auto* modeRow = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    modes_[i] = new QRadioButton(Q(LoadText(modeTexts[i])), options);
    modes_[i]->setObjectName(QString::fromLatin1(modeNames[i]));
    modeRow->addWidget(modes_[i]);
  }
  // Monitoring and its delay are not offered.
  monitor_ = new QRadioButton(Q(LoadText(text_id::kSnmpMonitor)), options);
  monitor_->setObjectName(QStringLiteral("monitor"));
  monitor_->hide();
  delayLabel_ = new QLabel(Q(LoadText(text_id::kSnmpDelay)), options);
  delay_ = new QLineEdit(options);
  delay_->setObjectName(QStringLiteral("delay"));
  delayLabel_->hide();
  delay_->hide();
  modeRow->addStretch(1);
  auto* versionLabel = new QLabel(Q(LoadText(text_id::kSnmpVersionLabel)), options);
  version_ = new QComboBox(options);
  version_->setObjectName(QStringLiteral("version"));
  version_->addItem(QStringLiteral("1"));
  version_->addItem(QStringLiteral("2c"));
  versionLabel->setBuddy(version_);
  modeRow->addWidget(versionLabel);
  modeRow->addWidget(version_);

  grid->addWidget(communityLabel, 0, 0);
  grid->addWidget(community_, 0, 1);
  grid->addWidget(whatLabel, 1, 0);
  grid->addWidget(what_, 1, 1);
  grid->addWidget(select_, 1, 2);
  grid->addLayout(modeRow, 2, 0, 1, 3);
  grid->setColumnStretch(1, 1);

  StandardLayout(options);
  // After the framework's own handler: a stop request also wakes a worker that waits for a reply.
  connect(StartButton(), &QPushButton::clicked, this, &CTPsnmp::AfterStartPressed);

  LoadHistory(HostCombo(), kSnmpSection);
  const SnmpSettings settings = SnmpSettings::Load(Settings());
  community_->setText(Q(settings.community));
  what_->setText(QStringLiteral("*sysInfo"));
  what_->setText(Q(settings.what));
  modes_[static_cast<int>(settings.mode)]->setChecked(true);
  version_->setCurrentIndex(settings.version == SnmpVersion::kV2c ? 1 : 0);
}

void CTPsnmp::AfterStartPressed() {
  if (RunState.load() != StopRequested) return;
  QTimer::singleShot(kStopGraceMs, this, [this] { socket_.Interrupt(); });
}

void CTPsnmp::OnStart() {
  Output()->show();
  const std::string host = CleanHostName(Std(HostCombo()->currentText()));
  if (host.empty()) return;

  SnmpSettings settings;
  settings.community = Std(community_->text());
  settings.what = Std(what_->text());
  settings.mode = modes_[2]->isChecked() ? SnmpMode::kWalk : modes_[1]->isChecked() ? SnmpMode::kGetNext : SnmpMode::kGet;
  settings.version = version_->currentIndex() == 1 ? SnmpVersion::kV2c : SnmpVersion::kV1;
  settings.Clamp();
  settings.Save(Settings());
  SaveHistory(HostCombo(), Q(host), kSnmpSection);

  SnmpRequest request;
  // The name is translated here, on the GUI thread, which also loads the MIB before any worker reads it;
  // the names of the settings store are applied here too, so the worker never touches the store.
  request.object = TranslateName(settings.what).value_or(settings.what);
  if (!IsSysInfo(request.object)) request.object = TranslateBySettings(request.object, &Settings());
  request.community = settings.community;
  request.host = host;
  request.mode = settings.mode;
  request.version = settings.version;
  request.port = port_;
  request.timeoutMs = timeoutMs_;
  request.output = OutputSink();
  request.page = PageSink();
  request.runState = &RunState;
  request.socket = &socket_;
  request.trace = Services().trace;

  StartAnimation();
  JobTitle = FormatText(text_id::kSnmpJobTitle, {Arg(host)});
  RunState = Running;
  if (!StartWorker([request] { RunSnmpWorker(request); })) StopAnimation();
}

intptr_t CTPsnmp::OnToolMessage(unsigned msg, uintptr_t w, intptr_t) {
  switch (msg) {
    case kSnmpNotifyWhat:
      if (w) what_->setText(QString::fromLatin1(reinterpret_cast<const char*>(w)));
      return 0;
    case kSnmpNotifyTable: {
      const QFontMetrics metrics(Output()->font());
      Output()->setTabStopDistance(metrics.averageCharWidth() * kTabStopDialogUnits / 4.0);
      return 0;
    }
    case WM_TOOL_NOTIFY0:
      if (w == 255) StopAnimation();
      return 0;
    default:
      return 0;
  }
}

void CTPsnmp::OnSelectObject() {
  std::string object = Std(what_->text());
  const bool chosen = selector_ ? selector_(this, object) : SelectObject(this, object);
  if (chosen) what_->setText(Q(object));
}

}  // namespace tralbex

tralbex::CToolPage* CreateSnmpPage(tralbex::PageServices& services) { return new tralbex::CTPsnmp(services); }
