#include "scan/ui/scan_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

#include <charconv>

#include "icmp/icmp_service.h"
#include "net/ini_settings.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {

constexpr int kHelpTopic = 1200;

// The captions of the service boxes, in the order of kScanServices.
constexpr const char* kServiceCaptions[] = {"DNS", "Echo", "FTP", "Gopher", "NNTP", "POP3", "SMTP", "Time", "HTTP",
                                            "IMap4"};

// A field's text as a signed number, as the dialog reads it: anything that is not a number reads as 0.
int FieldInt(const QLineEdit* edit) {
  const std::string t = edit->text().trimmed().toStdString();
  long long v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec == std::errc::result_out_of_range) return t.starts_with('-') ? INT32_MIN : INT32_MAX;
  if (ec != std::errc() || end != t.data() + t.size()) return 0;
  return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

QLineEdit* MakeField(QWidget* parent, const QString& name, int width) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaxLength(6);
  e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString(width, QLatin1Char('0'))) + 16);
  e->setAlignment(Qt::AlignRight);
  return e;
}

QCheckBox* MakeBox(QWidget* parent, const QString& caption, const QString& name) {
  auto* b = new QCheckBox(caption, parent);
  b->setObjectName(name);
  return b;
}

}  // namespace

CToolScan::CToolScan(PageServices& services, QWidget* parent)
    : CToolPage(services, QStringLiteral("Scan"), text_id::kScanDescription, kHelpTopic, parent) {
  legacyProfilePath = LegacyProfilePath();
  showMessage = [this](const QString& caption, const QString& text) {
    QMessageBox::critical(this, caption, text);
  };
}

// The workers write into results_ and the list; they end before those go.
CToolScan::~CToolScan() { ShutdownWorkers(0); }

void CToolScan::InitPage() {
  auto* options = new QWidget(this);
  options->setObjectName(QStringLiteral("options"));
  auto* row = new QHBoxLayout(options);
  row->setContentsMargins(0, 0, 0, 0);

  // The address range: the end shares the start's first two bytes.
  auto* range = new QGroupBox(tr("Address range"), options);
  auto* grid = new QGridLayout(range);
  grid->setHorizontalSpacing(2);
  auto dot = [range] { return new QLabel(QStringLiteral("."), range); };
  auto* startLabel = new QLabel(tr("Start Address:"), range);
  auto* endLabel = new QLabel(tr("End Address:"), range);
  grid->addWidget(startLabel, 0, 0);
  grid->addWidget(endLabel, 1, 0);
  for (int i = 0; i < 4; ++i) {
    address_[static_cast<std::size_t>(i)] = MakeField(range, QStringLiteral("start%1").arg(i), 3);
    grid->addWidget(address_[static_cast<std::size_t>(i)], 0, 1 + 2 * i);
    if (i < 3) grid->addWidget(dot(), 0, 2 + 2 * i);
  }
  for (int i = 0; i < 2; ++i) {
    endPrefix_[static_cast<std::size_t>(i)] = new QLabel(range);
    endPrefix_[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("endPrefix%1").arg(i));
    endPrefix_[static_cast<std::size_t>(i)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    endPrefix_[static_cast<std::size_t>(i)]->setEnabled(false);
    grid->addWidget(endPrefix_[static_cast<std::size_t>(i)], 1, 1 + 2 * i);
    grid->addWidget(dot(), 1, 2 + 2 * i);
  }
  address_[4] = MakeField(range, QStringLiteral("end2"), 3);
  address_[5] = MakeField(range, QStringLiteral("end3"), 3);
  grid->addWidget(address_[4], 1, 5);
  grid->addWidget(dot(), 1, 6);
  grid->addWidget(address_[5], 1, 7);
  startLabel->setBuddy(address_[0]);
  endLabel->setBuddy(address_[4]);
  for (int i = 0; i < 2; ++i) {
    connect(address_[static_cast<std::size_t>(i)], &QLineEdit::textChanged, endPrefix_[static_cast<std::size_t>(i)],
            &QLabel::setText);
  }
  timeout_ = MakeField(range, QStringLiteral("timeout"), 5);
  auto* timeoutLabel = new QLabel(tr("Timeout: (ms)"), range);
  timeoutLabel->setBuddy(timeout_);
  grid->addWidget(timeoutLabel, 2, 0);
  grid->addWidget(timeout_, 2, 1, 1, 3, Qt::AlignLeft);
  grid->setColumnStretch(8, 1);
  row->addWidget(range);

  // The services.
  auto* services = new QGroupBox(tr("Services"), options);
  auto* boxes = new QGridLayout(services);
  for (std::size_t i = 0; i < services_.size(); ++i) {
    services_[i] = MakeBox(services, QString::fromLatin1(kServiceCaptions[i]), QString::fromLatin1(kScanServices[i].name));
    boxes->addWidget(services_[i], static_cast<int>(i % 5), static_cast<int>(i / 5));
  }
  snmp_ = MakeBox(services, QStringLiteral("SNMP"), QStringLiteral("snmp"));
  snmp_->hide();  // never probed
  row->addWidget(services);

  // The options.
  auto* more = new QGroupBox(tr("Options"), options);
  auto* column = new QGridLayout(more);
  allIp_ = MakeBox(more, tr("All IP"), QStringLiteral("allIp"));
  resolve_ = MakeBox(more, tr("Resolve Names"), QStringLiteral("resolve"));
  slow_ = MakeBox(more, tr("Slow Network"), QStringLiteral("slow"));
  mapResults_ = MakeBox(more, tr("Map Results"), QStringLiteral("mapResults"));
  mapResults_->hide();
  scanPorts_ = MakeBox(more, tr("Scan Ports"), QStringLiteral("scanPorts"));
  port1_ = MakeField(more, QStringLiteral("port1"), 5);
  port2_ = MakeField(more, QStringLiteral("port2"), 5);
  column->addWidget(allIp_, 0, 0, 1, 4);
  column->addWidget(resolve_, 1, 0, 1, 4);
  column->addWidget(slow_, 2, 0, 1, 4);
  column->addWidget(scanPorts_, 3, 0);
  column->addWidget(port1_, 3, 1);
  column->addWidget(new QLabel(tr("to"), more), 3, 2);
  column->addWidget(port2_, 3, 3);
  column->setColumnStretch(4, 1);
  row->addWidget(more);
  row->addStretch(1);

  QBoxLayout* layout = StandardLayout(options, false, true);
  Output()->setObjectName(QStringLiteral("output"));
  Output()->setMaximumBlockCount(0);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("results"));
  list_->setSortingEnabled(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->hide();  // until a scan starts
  layout->insertWidget(layout->indexOf(Output()) + 1, list_, 1);

  // Start checks the range before anything else, also while a scan runs; so does Enter.
  disconnect(StartButton(), &QPushButton::clicked, nullptr, nullptr);
  connect(StartButton(), &QPushButton::clicked, this, &CToolScan::StartPressed);
  for (auto* shortcut : findChildren<QShortcut*>(Qt::FindDirectChildrenOnly)) {
    const QKeySequence key = shortcut->key();
    if (key == QKeySequence(Qt::Key_Return) || key == QKeySequence(Qt::Key_Enter)) {
      disconnect(shortcut, &QShortcut::activated, this, nullptr);
      connect(shortcut, &QShortcut::activated, this, [this] {
        if (StartButton()->isEnabled()) StartPressed();
      });
    }
  }
  connect(scanPorts_, &QCheckBox::toggled, this, &CToolScan::ApplyScanPortsRule);

  // The range from the local configuration; the page never starts a scan with it by itself.
  ShowRange(DefaultScanRange());
  const ScanSettings s = LoadScanSettings(Settings());
  timeout_->setText(QString::number(s.timeout));
  port1_->setText(QString::number(s.port1));
  port2_->setText(QString::number(s.port2));

  const auto legacy = IniSettingsStore::Load(legacyProfilePath);
  const ScanProfile profile = ReadScanProfile(*legacy);
  allIp_->setChecked(true);
  for (std::size_t i = 0; i < services_.size(); ++i) services_[i]->setChecked((profile.mask & kScanServices[i].bit) != 0);
  snmp_->setChecked((profile.mask & kScanSnmp) != 0);
  allIp_->setChecked((profile.mask & kScanAllIp) != 0);
  scanPorts_->setChecked((profile.mask & kScanPortsBit) != 0);
  resolve_->setChecked(profile.resolve != 0);
  mapResults_->setChecked(false);
  ApplyScanPortsRule();

  if (!IcmpServiceAvailable() && Services().rawSock == 0) {
    StatusLine()->setText(QString::fromStdString(IcmpServiceAdvice(true)));
    StatusLine()->setToolTip(QString::fromStdString(IcmpServiceAdvice()));
  }
}

void CToolScan::ShowRange(const ScanRange& r) {
  const int values[6] = {r.a, r.b, r.c1, r.d1, r.c2, r.d2};
  for (std::size_t i = 0; i < 6; ++i) address_[i]->setText(QString::number(values[i]));
}

void CToolScan::ApplyScanPortsRule() {
  const bool ports = scanPorts_->isChecked();
  resolve_->setEnabled(!ports);
  for (auto* b : services_) b->setEnabled(!ports);
  snmp_->setEnabled(!ports);
  allIp_->setEnabled(!ports);
  port1_->setEnabled(ports);
  port2_->setEnabled(ports);
}

uint32_t CToolScan::OptionBits() const {
  uint32_t bits = 0;
  for (std::size_t i = 0; i < services_.size(); ++i) {
    if (services_[i]->isChecked()) bits |= kScanServices[i].bit;
  }
  if (allIp_->isChecked()) bits |= kScanAllIp;
  if (scanPorts_->isChecked()) bits |= kScanPortsBit;
  return bits;  // SNMP is never probed
}

void CToolScan::StartPressed() {
  if (!Initialized() || !ReadStartFields()) return;  // a bad range also while a scan runs: no stop request
  if (RunState.load() != Idle) {
    RunState = StopRequested;
    return;
  }
  Launch();
}

bool CToolScan::ReadStartFields() {
  // The ports are stored as typed, before anything is checked.
  const int port1 = FieldInt(port1_), port2 = FieldInt(port2_);
  Settings().WriteIntSetting(kScanSection, "Port1", port1);
  Settings().WriteIntSetting(kScanSection, "Port2", port2);

  ScanRangeFields fields;
  for (std::size_t i = 0; i < 6; ++i) fields.text[i] = address_[i]->text().toStdString();
  ScanRange range;
  std::array<int, 6> shown{};
  const RangeCheck check = CheckScanRange(fields, range, shown);
  if (check != RangeCheck::kOk) {
    showMessage(check == RangeCheck::kReversed ? QString::fromLatin1(kRangeErrorCaption) : TabTitle(),
                QString::fromStdString(RangeCheckMessage(check)));
    return false;
  }
  for (std::size_t i = 0; i < 6; ++i) address_[i]->setText(QString::number(shown[i]));
  range_ = range;

  const int timeout = ClampScanTimeout(FieldInt(timeout_));
  timeout_->setText(QString::number(timeout));
  Settings().WriteIntSetting(kScanSection, "Timeout", timeout);
  return true;
}

void CToolScan::keyPressEvent(QKeyEvent* event) {
  // Enter is the Start button, with its checks; the base page would go straight to OnStart.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    StartPressed();
    return;
  }
  CToolPage::keyPressEvent(event);
}

void CToolScan::OnStart() {
  // Only reached from the base page's own Start paths; this page routes them all through StartPressed.
  StartPressed();
}

void CToolScan::Launch() {
  const uint32_t options = OptionBits();
  const int port1 = FieldInt(port1_), port2 = FieldInt(port2_);
  if ((options & kScanPortsBit) != 0) {
    std::string why;
    if (!CheckScanPorts(port1, port2, &why)) {
      showMessage(TabTitle(), QString::fromStdString(why));
      return;
    }
  }
  const int raw = Services().rawSock != 0 ? 1 : 0;
  if (raw == 0 && !IcmpServiceAvailable()) {
    StatusLine()->setText(QString::fromStdString(IcmpServiceAdvice(true)));
    return;
  }

  ScanJob job;
  job.range = range_;
  job.options = options;
  job.resolve = (options & kScanPortsBit) == 0 && resolve_->isChecked();
  job.slow = slow_->isChecked();
  job.timeout = static_cast<unsigned>(ClampScanTimeout(FieldInt(timeout_)));
  job.port1 = port1;
  job.port2 = port2;
  job.raw = raw;
  job.trace = Services().trace;
  job.status = StatusSink();
  job.page = PageSink();
  job.runState = &RunState;
  job.results = &results_;

  RunState = Running;
  StartAnimation();
  Output()->hide();
  list_->show();
  JobTitle = "Scan " + ScanStartText(range_) + " - " + ScanEndText(range_);
  if (!StartWorker([job] { RunScan(job); })) {
    StopAnimation();
    list_->hide();
    Output()->show();
  }
}

void CToolScan::AddListLine(const QString& line) {
  // The key is the line up to its first blank or TAB; an earlier line of the same host goes.
  const QString key = QString::fromStdString(std::string(ResultKey(line.toStdString())));
  for (int i = 0; i < list_->count(); ++i) {
    if (list_->item(i)->text().startsWith(key, Qt::CaseInsensitive)) {
      delete list_->takeItem(i);
      break;
    }
  }
  list_->addItem(line);
}

intptr_t CToolScan::OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) {
  if (msg == WM_TOOL_NOTIFY1 && w != 0) {
    AddListLine(QString::fromStdString(reinterpret_cast<const char*>(w)));
  } else if (msg == WM_TOOL_NOTIFY0 && w == kScanEnded && RunState.load() != Running) {
    // (While Running, this is the end of an earlier scan that came after Start was pressed again.)
    StopAnimation();
    QString text;
    for (int i = 0; i < list_->count(); ++i) text += list_->item(i)->text() + QLatin1Char('\n');
    Output()->setPlainText(text);
    list_->hide();
    Output()->show();
  }
  return CToolPage::OnToolMessage(msg, w, l);
}

void CToolScan::OnClear() {
  CToolPage::OnClear();
  list_->clear();
  results_.Clear();
}

}  // namespace tralbex

tralbex::CToolPage* CreateScanPage(tralbex::PageServices& services) { return new tralbex::CToolScan(services); }
