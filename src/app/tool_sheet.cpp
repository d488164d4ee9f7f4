#include "app/tool_sheet.h"

#include <QTabBar>

#include <algorithm>

namespace tralbex {

uint32_t AppletsBitFor(int index) {
  // Info, Time and HTML (0..2) and About (14) are never hidden; Ping (3) .. Throughput (13) are bits 0..10.
  if (index < 3 || index > 13) return 0;
  return 1u << (index - 3);
}

CToolSheet::CToolSheet(PageServices& services, std::vector<PageEntry> entries, uint32_t appletsMask,
                       int activeIndex, QWidget* parent)
    : QTabWidget(parent), services_(services) {
  setObjectName(QStringLiteral("sheet"));
  setDocumentMode(false);
  setUsesScrollButtons(true);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const PageEntry& a, const PageEntry& b) { return a.index < b.index; });
  for (const PageEntry& entry : entries) {
    if (!entry.factory || entry.index < 0 || entry.index >= kPageCount) continue;
    if (appletsMask & AppletsBitFor(entry.index)) continue;
    if (PageAt(entry.index)) continue;  // one page per position
    CToolPage* page = entry.factory(services_);
    if (!page) continue;
    page->SetSheet(this);
    pages_.emplace_back(entry.index, page);
    addTab(page, page->TabTitle());
  }
  connect(this, &QTabWidget::currentChanged, this, &CToolSheet::OnCurrentChanged);
  if (!SelectIndex(activeIndex) && count() > 0) setCurrentIndex(0);
}

CToolSheet::~CToolSheet() { ShutdownPages(); }

void CToolSheet::ShutdownPages() {
  // Every running operation is told to stop before any is waited for, so their waits end together.
  for (auto& [index, page] : pages_) {
    int expected = Running;
    page->RunState.compare_exchange_strong(expected, StopRequested);
  }
  for (auto& [index, page] : pages_) page->ShutdownWorkers();
}

void CToolSheet::SetStatusText(const QString& text) {
  statusText_ = text;
  if (services_.setStatusBarText) services_.setStatusBarText(text);
}

CToolPage* CToolSheet::ActivePage() const { return qobject_cast<CToolPage*>(currentWidget()); }

int CToolSheet::ActiveIndex() const {
  CToolPage* page = ActivePage();
  for (auto& [index, p] : pages_)
    if (p == page) return index;
  return -1;
}

CToolPage* CToolSheet::PageAt(int index) const {
  for (auto& [i, p] : pages_)
    if (i == index) return p;
  return nullptr;
}

bool CToolSheet::SelectIndex(int index) {
  CToolPage* page = PageAt(index);
  if (!page) return false;
  setCurrentWidget(page);
  OnCurrentChanged(currentIndex());
  return true;
}

std::vector<CToolPage*> CToolSheet::Pages() const {
  std::vector<CToolPage*> out;
  for (auto& [i, p] : pages_) out.push_back(p);
  return out;
}

void CToolSheet::OnCurrentChanged(int tab) {
  auto* page = qobject_cast<CToolPage*>(widget(tab));
  if (!page) return;
  // A page without a description (About) clears the bar rather than leaving the last tool's text there.
  SetStatusText(QString::fromStdString(page->Description));
}

}  // namespace tralbex
