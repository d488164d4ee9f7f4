#include "smalltools/ui/quote_page.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "net/output.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {

constexpr int kQuoteHelp = 131391;

}  // namespace

CToolQuote::CToolQuote(PageServices& services, QWidget* parent)
    : CToolPage(services, QStringLiteral("Quote"), text_id::kQuoteDescription, kQuoteHelp, parent) {}

CToolQuote::~CToolQuote() { ShutdownWorkers(0); }

void CToolQuote::InitPage() {
  MakeHostCombo(QString::fromStdString(LoadText(text_id::kQuoteServerLabel)));
  StandardLayout(nullptr);
  Output()->setMaximumBlockCount(0);
  // The page reports in its output only.
  StatusLine()->hide();
  LoadHistory(HostCombo(), kQuoteSection);
  const QString fallback = QString::fromStdString(QuoteDefaultServer(Settings()));
  if (HostCombo()->findText(fallback, Qt::MatchFixedString) < 0) HostCombo()->addItem(fallback);
  if (HostCombo()->currentText().isEmpty()) HostCombo()->setCurrentIndex(0);
}

void CToolQuote::OnStart() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QString typed = HostCombo()->currentText();
  server_ = CleanHostName(typed.toStdString());
  QApplication::restoreOverrideCursor();
  if (server_.empty()) return;
  SaveHistory(HostCombo(), QString::fromStdString(server_), kQuoteSection);
  RunState = Running;
  JobTitle = FormatText(text_id::kQuoteJobTitle, {Arg(server_)});
  QuoteRequest request;
  request.server = server_;
  request.port = port_;
  request.output = OutputSink();
  request.page = PageSink();
  request.runState = &RunState;
  StartWorker([request]() mutable { QuoteWorker(request); });
}

intptr_t CToolQuote::OnToolMessage(unsigned msg, uintptr_t, intptr_t) {
  if (msg == WM_TOOL_NOTIFY0) StartAnimation();
  if (msg == WM_TOOL_NOTIFY1) StopAnimation();
  if (msg == WM_TOOL_NOTIFY0 || msg == WM_TOOL_NOTIFY1) UpdateStartCaption();
  return 0;
}

}  // namespace tralbex

tralbex::CToolPage* CreateQuotePage(tralbex::PageServices& services) { return new tralbex::CToolQuote(services); }
