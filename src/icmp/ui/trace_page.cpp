#include "icmp/ui/trace_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/report_list.h"
#include "icmp/icmp_status.h"
#include "icmp/trace_raw_packet.h"
#include "icmp/trace_settings.h"
#include "icmp/trace_texts.h"
#include "icmp/ui/trace_bars.h"
#include "icmp/ui/trace_gfx.h"
#include "net/output.h"
#include "net/raw_sock.h"
#include "net/resolve.h"
#include "net/time_text.h"

namespace tralbex {

namespace {

constexpr unsigned kDescriptionId = 1237;
constexpr int kHelpTopic = 700;
constexpr int kPayloadSize = 50;
constexpr int kFirstNamedStatus = 11001;
constexpr int kLastNamedStatus = 11018;

}  // namespace

CToolTrace::CToolTrace(PageServices& services, QWidget* parent)
    : CToolPage(services, tr("TraceRoute"), kDescriptionId, kHelpTopic, parent) {}

CToolTrace::~CToolTrace() { ShutdownWorkers(0); }

void CToolTrace::InitPage() {
  MakeHostCombo(tr("Host Name or IP Address:"));

  // Options: maximum hop count, time-out with its spin, resolve; the two map boxes stay hidden.
  auto* options = new QWidget(this);
  options->setObjectName(QStringLiteral("options"));
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  auto* hopsLabel = new QLabel(tr("Maximum Hopcount:"), options);
  maxHops_ = new QLineEdit(options);
  maxHops_->setObjectName(QStringLiteral("maxHops"));
  maxHops_->setValidator(new QIntValidator(0, 9999, maxHops_));
  maxHops_->setMaximumWidth(60);
  hopsLabel->setBuddy(maxHops_);
  auto* timeoutLabel = new QLabel(tr("Timeout (ms):"), options);
  timeoutLabel->setObjectName(QStringLiteral("timeoutLabel"));
  timeout_ = new QSpinBox(options);
  timeout_->setObjectName(QStringLiteral("timeout"));
  timeout_->setRange(0, TraceSettings::kMaxTimeout);
  timeout_->setSingleStep(100);
  timeoutLabel->setBuddy(timeout_);
  resolve_ = new QCheckBox(tr("Resolve Addresses:"), options);
  resolve_->setObjectName(QStringLiteral("resolve"));
  resolve_->setLayoutDirection(Qt::RightToLeft);
  mapResults_ = new QCheckBox(tr("Map Results:"), options);
  mapResults_->setObjectName(QStringLiteral("mapResults"));
  setDependencies_ = new QCheckBox(tr("Set Dependencies:"), options);
  setDependencies_->setObjectName(QStringLiteral("setDependencies"));
  // Repeats the trace until Stop, each round adding to the per-hop figures.
  continuous_ = new QCheckBox(tr("Continuous"), options);
  continuous_->setObjectName(QStringLiteral("continuous"));
  continuous_->setToolTip(tr("Repeat the trace until Stop and keep each hop's sent, lost, best, average, "
                             "worst and deviation"));
  viewToggle_ = new QPushButton(tr("&Report View"), options);
  viewToggle_->setObjectName(QStringLiteral("viewToggle"));
  connect(viewToggle_, &QPushButton::clicked, this, &CToolTrace::ToggleView);
  row->addWidget(hopsLabel);
  row->addWidget(maxHops_);
  row->addSpacing(12);
  row->addWidget(timeoutLabel);
  row->addWidget(timeout_);
  row->addSpacing(12);
  row->addWidget(resolve_);
  row->addWidget(mapResults_);
  row->addWidget(setDependencies_);
  row->addSpacing(12);
  row->addWidget(continuous_);
  row->addStretch(1);
  row->addWidget(viewToggle_);

  graph_ = new CTraceGfx(options);
  auto* block = new QVBoxLayout(options);
  block->setContentsMargins(0, 0, 0, 0);
  block->addLayout(row);
  block->addWidget(graph_);
  // Under the strip, each hop's time and loss as a bar chart.
  bars_ = new CTraceBars(options);
  block->addWidget(bars_);

  QBoxLayout* column = StandardLayout(options);
  report_ = new CFListCtrl(this);
  report_->setObjectName(QStringLiteral("report"));
  report_->SetMailColumn(-1);
  report_->header()->setStretchLastSection(true);  // the header row spans the whole table
  report_->header()->setMinimumSectionSize(0);     // and "Host Name" can still be hidden at width 0  // its columns hold hop times and router addresses, nothing to mail
  column->insertWidget(column->indexOf(Output()) + 1, report_, 1);

  // Controls from the settings.
  const TraceSettings stored = TraceSettings::Load(Settings());
  timeout_->setValue(std::clamp(stored.timeout, 0, TraceSettings::kMaxTimeout));
  mapResults_->hide();
  setDependencies_->hide();
  mapResults_->setEnabled(true);
  maxHops_->setText(QString::number(stored.maxHops));
  LoadHistory(HostCombo(), kTraceSection);
  resolve_->setChecked(stored.resolve);
  setDependencies_->setEnabled(mapResults_->isChecked());
  connect(mapResults_, &QCheckBox::toggled, setDependencies_, &QWidget::setEnabled);

  report_->InsertColumn(kColHop, tr("Hop"), Qt::AlignRight, 32);
  report_->InsertColumn(kColAvg, tr("Avg"), Qt::AlignRight, 50);
  report_->InsertColumn(kColDiff, tr("Diff"), Qt::AlignRight, 50);
  report_->InsertColumn(kColAddress, tr("Address"), Qt::AlignLeft, 100);
  report_->InsertColumn(kColHostName, tr("Host Name"), Qt::AlignLeft, kHostNameWidth);
  report_->InsertColumn(kColStatus, tr("Status"), Qt::AlignLeft, 100);
  report_->InsertColumn(kColSent, tr("Sent"), Qt::AlignRight, 44);
  report_->InsertColumn(kColLost, tr("Lost"), Qt::AlignRight, 44);
  report_->InsertColumn(kColBest, tr("Best"), Qt::AlignRight, 50);
  report_->InsertColumn(kColWorst, tr("Worst"), Qt::AlignRight, 50);
  report_->InsertColumn(kColDev, tr("Dev"), Qt::AlignRight, 50);
  report_->hide();
  ToggleView();

  // A new host text means a new route: the graph goes back to its idle picture.
  connect(HostCombo(), &QComboBox::editTextChanged, graph_, [this] { graph_->Reset(); });
  connect(HostCombo(), &QComboBox::currentIndexChanged, graph_, [this] { graph_->Reset(); });
}

void CToolTrace::ToggleView() {
  if (!reportView_) {
    Output()->hide();
    report_->show();
    viewToggle_->setText(tr("&List View"));
  } else {
    Output()->show();
    report_->hide();
    viewToggle_->setText(tr("&Report View"));
  }
  reportView_ = !reportView_;
  if (layout()) layout()->activate();
}

PrintSource CToolTrace::GetPrintSource() const {
  if (!reportView_ || !report_) return CToolPage::GetPrintSource();
  PrintSource source;
  source.list = report_;
  return source;
}

void CToolTrace::OnClear() {
  CToolPage::OnClear();
  report_->DeleteAllItems();
}

void CToolTrace::OnStart() {
  report_->DeleteAllItems();
  report_->setColumnWidth(kColHostName, resolve_->isChecked() ? kHostNameWidth : 0);
  sampleCount_ = 1;
  average_ = 0;
  previousAverage_ = 0;
  stats_.Reset();
  bars_->SetHops({});

  const std::string host = CleanHostName(HostCombo()->currentText().toStdString());
  JobTitle = "TraceRoute " + host;
  if (host.empty()) return;
  graph_->Reset();

  // Without any ICMP transport nothing starts: one message says what to change.
  IcmpAccess access;
  if (accessForTest_)
    access = *accessForTest_;
  else if (echoService_)
    access.datagram = true;
  else
    access = ProbeIcmpAccess();
  const int mode = ChooseTraceMode(Services().rawSock, RawRequest::kSetting, access);
  if (mode == kTraceModeNone) {
    const std::string text = IcmpNoAccessMessage("choose raw sockets under File, Preferences");
    StatusLine()->setText(QString::fromStdString(text));
    AppendOutput(OutputSink(), text + "\r\n");
    return;
  }

  TraceRequest request;
  request.output = OutputSink();
  request.host = host;
  request.payloadSize = kPayloadSize;
  request.page = PageSink();
  request.state = &RunState;
  request.mode = mode;
  request.echoService = echoService_;
  request.reverseName = reverse_;
  request.stats = &stats_;
  // Repeated traces run on the echo engine only; the raw engines trace once.
  continuousAtStart_ = continuous_->isChecked() && mode == kTraceModeEcho;
  request.rounds = continuousAtStart_ ? 0 : 1;
  if (continuous_->isChecked() && !continuousAtStart_)
    StatusLine()->setText(tr("Continuous needs the echo engine (RawSock 0 in the Preferences): traced once"));

  TraceSettings shown;
  shown.timeout = timeout_->value();
  bool ok = false;
  shown.maxHops = maxHops_->text().toInt(&ok);
  if (!ok) shown.maxHops = TraceSettings::kMinMaxHops;
  shown.resolve = resolve_->isChecked();
  const TraceSettings s = ClampTraceSettings(shown);
  timeout_->setValue(s.timeout);
  maxHops_->setText(QString::number(s.maxHops));
  // A value the clamps changed is said, not just shown back.
  if (const std::string note = TraceClampNote(shown, s); !note.empty())
    StatusLine()->setText(QString::fromStdString(note));
  resolveAtStart_ = s.resolve;
  request.resolve = s.resolve;
  request.timeout = static_cast<unsigned>(s.timeout);
  request.maxHops = s.maxHops;
  if (mode != kTraceModeEcho) {
    // The raw engines only print lines (shown in the other view). Each hop they hear is handed on as
    // the echo engine's notifications, so the report list, the hop strip and the bars show it too.
    request.rawHop = [sink = PageSink(), stats = &stats_, anyReply = false](int hop, bool answered,
                                                                            const TraceReply& reply) mutable {
      TraceReply record = reply;
      if (answered && reply.status == kRawEchoReply)
        record.status = 0;
      else if (answered && reply.status == kIcmpTimeExceeded)
        record.status = kStatusTtlExpired;
      else if (answered)
        record.status = IcmpStatusFromMessage(static_cast<uint8_t>(reply.status),
                                              static_cast<uint8_t>(std::max(reply.icmpCode, 0)));
      anyReply = anyReply || answered;
      stats->RecordEcho(hop, answered, reply.address, reply.rttMicros, record.status);
      sink->Send(WM_TOOL_NOTIFY1, 0, EncodeTraceHop({hop, 0}));
      sink->Send(WM_TOOL_NOTIFY1, anyReply ? reinterpret_cast<uintptr_t>(&record) : 0,
                 EncodeTraceHop({hop, answered ? kHopAnswered : kHopNoAnswer}));
      if (answered && record.status == 0) sink->Send(WM_TOOL_NOTIFY0, kTraceRoundEnded, EncodeTraceEnd(hop, 0));
    };
  }
  s.Save(Settings());

  SaveHistory(HostCombo(), QString::fromStdString(host), kTraceSection);

  RunState = Running;
  UpdateStartCaption();
  AppendOutput(OutputSink(), TraceStartLine(host));

  // The name is resolved on the worker, so a slow resolver never freezes the window.
  if (!StartWorker([request]() mutable {
        if (!PrepareTrace(request)) {
          if (request.page) request.page->Send(WM_TOOL_RUNSTATE, 0, 0);
          return;
        }
        RunTraceWorker(request);
      }))
    UpdateStartCaption();
}

intptr_t CToolTrace::OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) {
  if (msg == WM_TOOL_NOTIFY0) {
    if (w == kTraceRunEnded || w == kTraceRoundEnded) {
      graph_->Finish(DecodeTraceEnd(l).Reached());
      if (w == kTraceRunEnded) AppendOutput(OutputSink(), TraceEndLine());
    } else {
      graph_->Reset();  // a round starts
    }
  } else if (msg == WM_TOOL_NOTIFY1) {
    OnHopNotification(w, l);
  }
  return 0;
}

void CToolTrace::OnHopNotification(uintptr_t w, intptr_t l) {
  const auto [hop, state] = DecodeTraceHop(l);
  if (state == 0)
    graph_->AddHop();
  else
    graph_->HopResult(state == kHopAnswered);
  if (hop == 0) return;
  if (state != 0) bars_->SetHops(stats_.Hops());
  if (continuousAtStart_) {
    // One row per hop, its figures over every round so far.
    if (state != 0) ShowHopStats(hop - 1, hop);
    return;
  }
  if (w == 0) return;

  // The record lives in the worker and is valid only during this call.
  const TraceReply& reply = *reinterpret_cast<const TraceReply*>(w);
  const int row = report_->InsertItem(-1, QString::number(report_->ItemCount() + 1));
  if (reply.status == 0 || reply.status == kStatusTtlExpired) {
    average_ = static_cast<int64_t>(reply.rttMicros);  // already the hop's average
    report_->SetItemText(row, kColAvg, QString::fromStdString(FormatMicros(reply.rttMicros)));
    report_->SetItemText(row, kColDiff, QString::fromStdString(TraceDiffText(average_ - previousAverage_)));
    report_->SetItemText(row, kColAddress, QString::fromStdString(FormatAddress(reply.address)));
    if (resolveAtStart_ && !reply.hostName.empty())
      report_->SetItemText(row, kColHostName, QString::fromStdString(reply.hostName));
    previousAverage_ = average_;
    ++sampleCount_;
  } else {
    const bool named = reply.status >= kFirstNamedStatus && reply.status <= kLastNamedStatus;
    report_->SetItemText(row, kColStatus,
                         named ? QString::fromStdString(IcmpStatusText(reply.status)) : tr("unknown"));
  }
  ShowHopStats(row, hop);
}

void CToolTrace::ShowHopStats(int row, int hop) {
  const TraceHopStats h = stats_.Hop(hop);
  if (h.hop == 0) return;
  while (report_->ItemCount() <= row) report_->InsertItem(-1, QString::number(report_->ItemCount() + 1));
  auto text = [](const std::string& s) { return QString::fromStdString(s); };
  report_->SetItemText(row, kColSent, QString::number(h.sent));
  report_->SetItemText(row, kColLost, QString::number(h.lost));
  if (!h.micros.empty()) {
    const RoundTripStats t = h.Times();
    report_->SetItemText(row, kColBest, text(FormatMs(t.minMs)));
    report_->SetItemText(row, kColWorst, text(FormatMs(t.maxMs)));
    report_->SetItemText(row, kColDev, text(FormatMs(t.mdevMs)));
    if (continuousAtStart_) {
      report_->SetItemText(row, kColAvg, text(FormatMs(t.avgMs)));
      // Against the nearest hop before it that answered.
      double before = 0;
      for (int earlier = hop - 1; earlier >= 1; --earlier) {
        const TraceHopStats e = stats_.Hop(earlier);
        if (!e.micros.empty()) {
          before = e.Times().avgMs;
          break;
        }
      }
      report_->SetItemText(row, kColDiff, text(TraceDiffText(std::llround((t.avgMs - before) * 1000.0))));
      report_->SetItemText(row, kColAddress, text(FormatAddress(h.address)));
      if (resolveAtStart_) report_->SetItemText(row, kColHostName, text(h.hostName));
    }
  }
  if (continuousAtStart_) {
    // The latest echo's failure, if it failed; a router's error (unreachable ...) stays named.
    const bool fine = h.lastStatus == 0 || h.lastStatus == kStatusTtlExpired;
    const bool named = h.lastStatus >= kFirstNamedStatus && h.lastStatus <= kLastNamedStatus;
    report_->SetItemText(row, kColStatus,
                         fine ? QString() : named ? text(IcmpStatusText(h.lastStatus)) : tr("unknown"));
  }
}

}  // namespace tralbex

tralbex::CToolPage* CreateTracePage(tralbex::PageServices& services) { return new tralbex::CToolTrace(services); }
