// CToolSheet: the tabbed sheet of the main window, one CToolPage per tool in a fixed tab order.
#pragma once

#include <QTabWidget>

#include <cstdint>
#include <vector>

#include "app/tool_page.h"

namespace tralbex {

// A page the program knows: its position in the full tab order (0 Info .. 14 About) and its factory.
struct PageEntry {
  int index;
  PageFactory factory;
};

// Tab positions with a fixed meaning.
inline constexpr int kPageCount = 15;
inline constexpr int kAboutPageIndex = 14;

// The AppletsMask bit that hides the page at `index` (0 for pages that are never hidden).
uint32_t AppletsBitFor(int index);

class CToolSheet : public QTabWidget {
  Q_OBJECT

 public:
  // Creates the pages of `entries` in tab order, skipping those `appletsMask` hides; a position without
  // a registered page has no tab. Starts on the page at position `activeIndex`, else on the first page.
  CToolSheet(PageServices& services, std::vector<PageEntry> entries, uint32_t appletsMask, int activeIndex,
             QWidget* parent = nullptr);
  ~CToolSheet() override;

  // Shows a text in the main window's status bar.
  void SetStatusText(const QString& text);
  QString StatusText() const { return statusText_; }

  CToolPage* ActivePage() const;
  // Position in the full tab order of the active page (-1 when there is none).
  int ActiveIndex() const;
  // The page at a position of the full tab order, or null when that page is not in the sheet.
  CToolPage* PageAt(int index) const;
  bool SelectIndex(int index);
  std::vector<CToolPage*> Pages() const;

  // Stops the pages' workers and makes their sinks inert (before the pages are deleted).
  void ShutdownPages();

 private:
  void OnCurrentChanged(int tab);

  PageServices& services_;
  std::vector<std::pair<int, CToolPage*>> pages_;  // (position, page) in tab order
  QString statusText_;
};

}  // namespace tralbex
