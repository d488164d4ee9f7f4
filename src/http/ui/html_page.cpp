#include "http/ui/html_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "net/output.h"
#include "net/text_ids.h"

namespace tralbex {

namespace {

constexpr int kHelpTopic = 199150;
// The URL shown before the user has typed one.
constexpr const char* kDefaultUrl = "http://localhost/";
constexpr int kMaxUrlField = static_cast<int>(kMaxUrlLength) + 1;  // one more, so "too long" can be said

}  // namespace

CToolHtml::CToolHtml(PageServices& services, QWidget* parent)
    : CToolPage(services, QStringLiteral("HTML"), text_id::kHtmlDescription, kHelpTopic, parent) {}

CToolHtml::~CToolHtml() { ShutdownWorkers(0); }

void CToolHtml::InitPage() {
  MakeHostCombo(QStringLiteral("URL:"));
  HostCombo()->lineEdit()->setMaxLength(kMaxUrlField);

  auto* options = new QWidget(this);
  options->setObjectName(QStringLiteral("options"));
  auto* row = new QHBoxLayout(options);
  row->setContentsMargins(0, 0, 0, 0);
  raw_ = new QRadioButton(QStringLiteral("&Raw "), options);
  raw_->setObjectName(QStringLiteral("raw"));
  formatted_ = new QRadioButton(QStringLiteral("&Formatted "), options);
  formatted_->setObjectName(QStringLiteral("formatted"));
  interpreted_ = new QRadioButton(QStringLiteral("&Interpreted "), options);
  interpreted_->setObjectName(QStringLiteral("interpreted"));
  for (QRadioButton* b : {raw_, formatted_, interpreted_}) {
    b->setAutoExclusive(false);
    row->addWidget(b);
    connect(b, &QRadioButton::clicked, this, [this, b] { PickView(b); });
  }
  headOnly_ = new QCheckBox(QStringLiteral("&Header Only "), options);
  headOnly_->setObjectName(QStringLiteral("headOnly"));
  row->addSpacing(12);
  row->addWidget(headOnly_);
  insecure_ = new QCheckBox(QStringLiteral("I&gnore certificate errors"), options);
  insecure_->setObjectName(QStringLiteral("insecure"));
  insecure_->setToolTip(QStringLiteral("Fetch from an https:// server even when its certificate does not verify"));
  row->addWidget(insecure_);
  row->addStretch(1);
  auto* timeoutLabel = new QLabel(QStringLiteral("&Timeout: "), options);
  timeout_ = new QLineEdit(options);
  timeout_->setObjectName(QStringLiteral("timeout"));
  timeout_->setMaximumWidth(60);
  timeoutLabel->setBuddy(timeout_);
  row->addWidget(timeoutLabel);
  row->addWidget(timeout_);
  row->addWidget(new QLabel(QStringLiteral("(seconds) "), options));

  StandardLayout(options, true, true);
  Output()->setMaximumBlockCount(0);

  LoadHistory(HostCombo(), kHtmlSection);
  if (HostCombo()->currentText().isEmpty()) HostCombo()->setEditText(QString::fromLatin1(kDefaultUrl));
  const HttpSettings s = LoadHttpSettings(Settings());
  raw_->setChecked(!(s.flag & kHttpFormatted));
  formatted_->setChecked(s.flag & kHttpFormatted);
  interpreted_->setChecked(s.flag & kHttpInterpreted);
  headOnly_->setChecked(s.flag & kHttpHeadOnly);
  insecure_->setChecked(s.insecure != 0);
  timeout_->setText(QString::number(s.timeout));
  interpreted_->hide();
}

void CToolHtml::PickView(QRadioButton* picked) {
  for (QRadioButton* b : {raw_, formatted_, interpreted_}) b->setChecked(b == picked);
}

int CToolHtml::ModeBits() const {
  int mode = formatted_->isChecked() ? kHttpFormatted : interpreted_->isChecked() ? kHttpInterpreted : 0;
  if (headOnly_->isChecked()) mode |= kHttpHeadOnly;
  return mode;
}

void CToolHtml::OnStart() {
  HttpSettings s = LoadHttpSettings(Settings());
  bool isNumber = false;
  s.timeout = timeout_->text().trimmed().toInt(&isNumber);
  if (!isNumber) s.timeout = 0;
  if (ClampHttpTimeout(s.timeout) || !isNumber) timeout_->setText(QString::number(s.timeout));

  const QString text = HostCombo()->currentText().trimmed();
  if (CleanHostName(text.left(256).toStdString()).empty()) return;
  const HttpUrl url = SplitUrl(text.toStdString());
  s.flag = ModeBits();
  s.insecure = insecure_->isChecked() ? 1 : 0;
  SaveHttpSettings(Settings(), s);
  if (!url.ok) {
    AppendOutput(OutputSink(), url.error + "\r\n\r\n");
    StatusLine()->setText(QString::fromStdString(url.error));
    return;
  }
  // The history is stored in the settings file: it keeps the URL without a user name and password.
  SaveHistory(HostCombo(), QString::fromStdString(url.given), kHtmlSection);
  JobTitle = "HTML, " + url.display;
  if (url.hadUserInfo) AppendOutput(OutputSink(), "The user name and password in the URL are not used.\r\n");

  StartAnimation();
  RunState = Running;
  HttpRequest request;
  request.url = url;
  request.output = OutputSink();
  request.notes = OutputSink();
  request.page = PageSink();
  request.stop = &RunState;
  request.mode = s.flag;
  request.timeout = s.timeout;
  request.tls.insecure = s.insecure != 0;
  request.tls.caFile = s.caFile;
  // The Interpreted view empties the window for the page's text; the TLS lines belong to the others.
  request.showTls = !(s.flag & kHttpInterpreted) || (s.flag & kHttpFormatted);
  request.trace = Services().trace;
  request.status = StatusSink();
  StatusLine()->clear();
  if (!StartWorker([request = std::move(request)]() mutable { RunHttpFetch(request); })) StopAnimation();
}

intptr_t CToolHtml::OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) {
  if (msg != WM_TOOL_NOTIFY0) return 0;
  if (w != 0) return 0;  // the fetch writes its text to the window itself
  if (l == -1) StopAnimation();
  UpdateStartCaption();
  return 0;
}

}  // namespace tralbex

tralbex::CToolPage* CreateHtmlPage(tralbex::PageServices& services) { return new tralbex::CToolHtml(services); }
