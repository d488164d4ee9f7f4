#include "icmp/ui/ping_page.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>

#include <thread>

#include "app/page_parts.h"
#include "app/report_list.h"
#include "icmp/echo.h"
#include "icmp/ui/ping_gfx.h"
#include "icmp/ui/round_trip_chart.h"
#include "net/text_ids.h"
#include "net/errors.h"
#include "net/output.h"
#include "net/raw_sock.h"
#include "net/texts.h"
#include "net/time_text.h"

namespace tralbex {

namespace {

constexpr unsigned kDescription = 1235;
constexpr int kHelpTopic = 600;
constexpr unsigned kTextColumns[] = {57708, 57709, 57710, 57711, 57712};
constexpr int kMaxHostText = 255;

QString Text(unsigned id) { return QString::fromStdString(LoadText(id)); }

// Whole numbers with the user's digit grouping, no decimals.
QString Grouped(long long value) { return QLocale().toString(value); }

// A round trip as the rows show it: FormatMicros, with the user's digit grouping on whole milliseconds.
QString RoundTripText(uint64_t micros) {
  const QString text = QString::fromStdString(FormatMicros(micros));
  return text.contains(QLatin1Char('.')) ? text : Grouped(text.toLongLong());
}

}  // namespace

CToolPing::CToolPing(PageServices& services, QWidget* parent)
    : CToolPage(services, QStringLiteral("Ping"), kDescription, kHelpTopic, parent) {}

QString CToolPing::StatusText(int result) {
  if (result == 0) return Text(text_id::kPingRowSuccess);
  if (const char* text = FindText(static_cast<unsigned>(result)); text != nullptr && result > 0) {
    return Text(text_id::kPingRowFailure) + QStringLiteral(" - ") + QString::fromLatin1(text);
  }
  return Text(text_id::kPingRowFailure) + QStringLiteral(" - ") + QString::number(result);
}

void CToolPing::InitPage() {
  MakeHostCombo(QStringLiteral("Host Name or IP Address:"));

  auto* options = new QWidget(this);
  options->setObjectName(QStringLiteral("options"));
  auto* row = new QHBoxLayout(options);
  row->setContentsMargins(0, 0, 0, 0);
  count_ = MakeNumberField(options, "count", 0);
  delay_ = MakeNumberField(options, "delay", 0);
  size_ = MakeNumberField(options, "size", 1);
  timeout_ = MakeNumberField(options, "timeout", 1);
  row->addLayout(LabelledFields(
      options, {{"&Count:", count_}, {"&Delay (sec):", delay_}, {"Si&ze:", size_}, {"&Timeout (ms):", timeout_}}));
  row->addStretch(1);
  gfx_ = new CPingGfx(options);
  row->addWidget(gfx_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  view_ = new CReportViewSwitch(options);
  row->addWidget(view_, 0, Qt::AlignBottom);

  MakeOutputWindow();
  Output()->setMaximumBlockCount(0);  // no limit of its own; the output rules cap the text

  list_ = new CFListCtrl;
  list_->setObjectName(QStringLiteral("report"));
  list_->InsertColumn(0, Text(kTextColumns[0]), Qt::AlignRight, 32);
  list_->InsertColumn(1, Text(kTextColumns[1]), Qt::AlignLeft, 100);
  list_->InsertColumn(2, Text(kTextColumns[2]), Qt::AlignRight, 50);
  list_->InsertColumn(3, Text(kTextColumns[3]), Qt::AlignRight, 50);
  list_->InsertColumn(4, Text(kTextColumns[4]), Qt::AlignLeft, 100);
  list_->header()->setStretchLastSection(true);  // room for the longest status texts
  chart_ = new CRoundTripChart;

  // Below the animation: the report list (or the output) with the chart of the round trips beside it.
  QBoxLayout* layout = StandardLayout(options, true, false);
  layout->insertWidget(layout->count() - 1, ResultsBesideChart(this, Output(), list_, chart_), 1);

  // The page opens in report view.
  view_->SetViews(Output(), list_);

  connect(HostCombo(), &QComboBox::editTextChanged, this, [this] { gfx_->Reset(); });
  connect(HostCombo(), &QComboBox::currentIndexChanged, this, [this] { gfx_->Reset(); });

  ShowFields(PingSettings::Load(Settings()));
  LoadHistory(HostCombo(), kPingSection);
  if (ChooseTransport() == IcmpTransport::kNone) StatusLine()->setText(QString::fromStdString(NoAccessText()));
}

IcmpTransport CToolPing::ChooseTransport() const {
  return ChooseIcmpTransport(Services().rawSock, RawRequest::kSetting,
                             accessForTest_ ? *accessForTest_ : ProbeIcmpAccess());
}

std::string CToolPing::NoAccessText() { return IcmpNoAccessMessage("choose raw sockets under File, Preferences"); }

bool CToolPing::ReportView() const { return view_->ReportView(); }

void CToolPing::ToggleView() { view_->Toggle(); }

PingSettings CToolPing::ReadFields() const {
  PingSettings p;
  p.size = size_->value();
  p.count = count_->value();
  p.delay = delay_->value();
  p.timeout = timeout_->value();
  return p;
}

void CToolPing::ShowFields(const PingSettings& p) {
  size_->setValue(p.size);
  count_->setValue(p.count);
  delay_->setValue(p.delay);
  timeout_->setValue(p.timeout);
}

void CToolPing::OnStart() {
  list_->DeleteAllItems();
  chart_->Clear();
  const PingSettings asked = ReadFields();
  const PingSettings p = ClampPingSettings(asked);
  p.Save(Settings());
  ShowFields(p);
  // A value the clamps changed is said, not just shown back.
  if (const std::string note = PingClampNote(asked, p); !note.empty())
    StatusLine()->setText(QString::fromStdString(note));
  gfx_->Reset();
  LastEchoOk = 0;

  const std::string host = CleanHostName(HostCombo()->currentText().left(kMaxHostText).toStdString());
  if (host.empty()) return;
  // Without a transport nothing starts: one message says what to change, instead of a row per echo.
  const IcmpTransport transport = ChooseTransport();
  if (transport == IcmpTransport::kNone) {
    const std::string text = NoAccessText();
    StatusLine()->setText(QString::fromStdString(text));
    AppendOutput(OutputSink(), text + "\r\n");
    return;
  }

  QApplication::setOverrideCursor(Qt::WaitCursor);
  SaveHistory(HostCombo(), QString::fromStdString(host), kPingSection);
  RunState = Running;
  JobTitle = FormatPrintfText(text_id::kPingJobTitle, {host});
  AppendOutput(OutputSink(), PingStartLine(host, p));
  PingRequest request;
  request.host = host;
  request.dataSize = static_cast<unsigned>(p.size);
  request.count = p.count;
  request.timeout = static_cast<unsigned>(p.timeout);
  request.delay = p.delay;
  request.raw = transport == IcmpTransport::kRaw ? 1 : 0;
  request.status = StatusSink();
  request.output = OutputSink();
  request.page = PageSink();
  request.trace = Services().trace;
  request.state = &RunState;
  // The name is resolved on the worker's side, so a slow resolver never freezes the window.
  StartWorker([request] { RunPing(request); });
  QApplication::restoreOverrideCursor();
}

void CToolPing::OnClear() {
  CToolPage::OnClear();
  list_->DeleteAllItems();
  chart_->Clear();
}

void CToolPing::AddReportRow(const ProbeContext& request) {
  const int result = request.result ? *request.result : kErrHostUnreachable;
  // The µs figure when the sender gave one; whole ms otherwise.
  const uint64_t micros = request.elapsedMicros ? *request.elapsedMicros
                          : request.elapsed     ? uint64_t{*request.elapsed} * 1000
                                                : 0;
  const int row = list_->InsertItem(-1, QString::number(list_->ItemCount() + 1));
  list_->SetItemText(row, 1, QString::fromStdString(request.host));
  list_->SetItemText(row, 2, Grouped(request.dataSize));
  list_->SetItemText(row, 3, RoundTripText(micros));
  list_->SetItemText(row, 4, StatusText(result));
  list_->scrollToBottom();
  chart_->AddEcho(static_cast<unsigned>(list_->ItemCount()), result == 0, micros);
  LastEchoOk = result == 0 ? 1 : 0;
  gfx_->EndEcho(LastEchoOk != 0);
}

intptr_t CToolPing::OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) {
  switch (msg) {
    case WM_TOOL_NOTIFY0:
      if (l == 0) {
        gfx_->Reset();
      } else {
        gfx_->ShowResult(LastEchoOk != 0);
        AppendOutput(OutputSink(), PingEndLine());
      }
      break;
    case WM_TOOL_NOTIFY1:
      gfx_->BeginEcho(DecodePingPace(l));
      break;
    case WM_TOOL_NOTIFY2:
      if (w != 0) AddReportRow(*reinterpret_cast<const ProbeContext*>(w));
      break;
    default:
      break;
  }
  return 0;
}

PrintSource CToolPing::GetPrintSource() const { return view_->Source(); }

}  // namespace tralbex

tralbex::CToolPage* CreatePingPage(tralbex::PageServices& services) { return new tralbex::CToolPing(services); }
