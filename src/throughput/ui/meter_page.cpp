#include "throughput/ui/meter_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>

#include "app/page_parts.h"
#include "app/report_list.h"
#include "icmp/icmp_service.h"
#include "net/text_ids.h"
#include "net/local_config.h"
#include "net/output.h"
#include "net/texts.h"
#include "net/time_text.h"
#include "throughput/ui/rate_chart.h"

namespace tralbex {

namespace {

constexpr unsigned kDescription = 1241;
constexpr int kHelpTopic = 131481;
constexpr int kSpinMin = 1;
constexpr int kMaxHostText = 255;

// Bytes in the user's number format without decimals, then " B".
QString BytesText(unsigned bytes) { return QLocale().toString(static_cast<qulonglong>(bytes)) + QStringLiteral(" B"); }

}  // namespace

CToolMeter::CToolMeter(PageServices& services, QWidget* parent)
    : CToolPage(services, QStringLiteral("Throughput"), kDescription, kHelpTopic, parent) {}

CToolMeter::~CToolMeter() { ShutdownWorkers(0); }

void CToolMeter::InitPage() {
  MakeHostCombo(QStringLiteral("Host Name or IP Address:"));

  auto* options = new QWidget(this);
  options->setObjectName(QStringLiteral("options"));
  auto* row = new QHBoxLayout(options);
  row->setContentsMargins(0, 0, 0, 0);
  count_ = MakeNumberField(options, "count", kSpinMin);
  size_ = MakeNumberField(options, "size", kSpinMin);
  timeout_ = MakeNumberField(options, "timeout", kSpinMin);
  delay_ = MakeNumberField(options, "delay", kSpinMin);
  QGridLayout* fields = LabelledFields(options, {{"Packet &Count:", count_},
                                                 {"Packet si&ze: ", size_},
                                                 {"&Timeout (ms):", timeout_},
                                                 {"&Delay (ms): ", delay_}});
  tcp_ = new QCheckBox(QStringLiteral("TC&P"), options);
  tcp_->setObjectName(QStringLiteral("tcp"));
  fields->addWidget(tcp_, 1, fields->columnCount());
  row->addLayout(fields);
  row->addStretch(1);
  view_ = new CReportViewSwitch(options);
  row->addWidget(view_, 0, Qt::AlignBottom);

  MakeOutputWindow();
  Output()->setMaximumBlockCount(0);
  list_ = new CFListCtrl;
  list_->SetMailColumn(-1);  // no column holds a mail address: a double-click opens nothing
  list_->setObjectName(QStringLiteral("report"));
  list_->InsertColumn(0, QStringLiteral("Pkt"), Qt::AlignRight, 32);
  list_->InsertColumn(1, QStringLiteral("Sent"), Qt::AlignRight, 75);
  list_->InsertColumn(2, QStringLiteral("Rec"), Qt::AlignRight, 75);
  list_->InsertColumn(3, QStringLiteral("Time"), Qt::AlignRight, 75);
  list_->InsertColumn(4, QStringLiteral("Throughput"), Qt::AlignRight, 150);  // "999.99 megabits/sec" whole
  list_->InsertColumn(5, QStringLiteral("Status"), Qt::AlignLeft, 100);
  list_->header()->setStretchLastSection(true);
  chart_ = new CRateChart;

  QBoxLayout* layout = StandardLayout(options, true, false);
  layout->insertWidget(layout->count() - 1, ResultsBesideChart(this, Output(), list_, chart_), 1);

  ShowFields(LoadMeterSettings(Settings()));
  LoadHistory(HostCombo(), kMeterSection);
  OutputSink()->SetText(LoadText(text_id::kThroughputNote));
  view_->SetViews(Output(), list_);  // the page opens in report view
  if (!IcmpServiceAvailable()) StatusLine()->setToolTip(QString::fromStdString(IcmpServiceAdvice()));
}

bool CToolMeter::ReportView() const { return view_->ReportView(); }

void CToolMeter::ToggleView() { view_->Toggle(); }

MeterSettings CToolMeter::ReadFields() const {
  MeterSettings s;
  s.count = count_->value();
  s.size = size_->value();
  s.timeout = timeout_->value();
  s.delay = delay_->value();
  s.useTcp = tcp_->isChecked() ? 1 : 0;
  return s;
}

void CToolMeter::ShowFields(const MeterSettings& s) {
  count_->setValue(s.count);
  size_->setValue(s.size);
  timeout_->setValue(s.timeout);
  delay_->setValue(s.delay);
  tcp_->setChecked(s.useTcp != 0);
}

void CToolMeter::EnableInputs(bool enable) {
  for (QWidget* w : std::initializer_list<QWidget*>{HostCombo(), count_, size_, timeout_, delay_, tcp_}) {
    w->setEnabled(enable);
  }
}

void CToolMeter::OnStart() {
  list_->DeleteAllItems();
  const std::string host = CleanHostName(HostCombo()->currentText().left(kMaxHostText).toStdString());
  if (host.empty()) return;
  const MeterSettings s = ClampMeterSettings(ReadFields());
  ShowFields(s);
  SaveMeterSettings(Settings(), s);
  SaveHistory(HostCombo(), QString::fromStdString(host), kMeterSection);

  RunState = Running;
  UpdateStartCaption();
  stats_.Reset();
  chart_->Clear();
  JobTitle = "Throughput " + host;
  AppendOutput(OutputSink(), MeterStartLine(host, s));
  StartAnimation();
  EnableInputs(false);
  if (!s.useTcp) ComposeEchoPayload();

  MeterRequest request;
  request.host = host;
  request.settings = s;
  request.port = echoPort;
  request.output = OutputSink();
  request.page = PageSink();
  request.stop = &RunState;
  request.trace = Services().trace;
  request.echo = echo;
  if (!StartWorker([request = std::move(request)]() mutable { RunMeter(std::move(request)); })) {
    StopAnimation();
    EnableInputs(true);
  }
}

void CToolMeter::OnClear() {
  CToolPage::OnClear();
  list_->DeleteAllItems();
}

void CToolMeter::AddRow(const MeterPacket* packet, int error) {
  const int row = list_->InsertItem(-1, QString::number(list_->ItemCount() + 1));
  if (packet) {
    list_->SetItemText(row, 1, BytesText(packet->bytes));
    list_->SetItemText(row, 2, BytesText(packet->bytes));
    list_->SetItemText(row, 3, QString::fromStdString(FormatMicros(packet->micros)));
    list_->SetItemText(row, 4, QString::fromStdString(RateText(packet->rate)));
    list_->SetItemText(row, 5, QStringLiteral("Success"));
  } else {
    list_->SetItemText(row, 5, QString::fromStdString(ErrorText(error)));
  }
  list_->scrollToBottom();
}

intptr_t CToolMeter::OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) {
  if (msg != WM_TOOL_RUNSTATE) return 0;
  MeterEvent e = HandleMeterReport(stats_, w, l);
  switch (e.kind) {
    case MeterEvent::kStarted:
      StatusLine()->clear();
      break;
    case MeterEvent::kPacket:
      AppendOutput(OutputSink(), e.output);
      AddRow(&e.packet, 0);
      chart_->AddPoint(e.packet.bytes, e.packet.rate);
      StatusLine()->setText(QString::fromStdString(e.status).trimmed());
      break;
    case MeterEvent::kFailed:
      AddRow(nullptr, e.error);
      break;
    case MeterEvent::kEnded:
      RunState = Idle;
      AppendOutput(OutputSink(), e.output);
      StatusLine()->setText(QString::fromStdString(e.status).trimmed());
      StopAnimation();
      EnableInputs(true);
      UpdateStartCaption();
      break;
  }
  return 0;
}

PrintSource CToolMeter::GetPrintSource() const { return view_->Source(); }

}  // namespace tralbex

tralbex::CToolPage* CreateMeterPage(tralbex::PageServices& services) { return new tralbex::CToolMeter(services); }
