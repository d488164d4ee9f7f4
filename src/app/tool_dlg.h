// CToolDlg: the program's main window. Menu, status bar and the tool sheet; it keeps its place and the
// last tool between runs and routes Print, Copy, Select All, Help and About to the active page.
#pragma once

#include <QMainWindow>

#include <vector>

#include "app/tool_sheet.h"

class QAction;
class QLabel;

namespace tralbex {

// Command numbers of the main window (menu and accelerators).
inline constexpr int kCmdPrint = 57607;
inline constexpr int kCmdExit = 57665;
inline constexpr int kCmdCopy = 57634;
inline constexpr int kCmdSelectAll = 57642;
inline constexpr int kCmdHelpContents = 32897;
inline constexpr int kCmdAbout = 57664;
inline constexpr int kCmdPreferences = 57670;
inline constexpr int kCmdSaveAs = 57604;
inline constexpr int kCmdPrintPdf = 32900;

class CToolDlg : public QMainWindow {
  Q_OBJECT

 public:
  // Creates the sheet with `pages` (hidden ones skipped), starting on "Settings"/"ActiveTool", sizes the
  // window to fit and restores the stored placement.
  CToolDlg(PageServices& services, std::vector<PageEntry> pages, QWidget* parent = nullptr);
  ~CToolDlg() override;

  CToolSheet* Sheet() const { return sheet_; }
  // The size computed at creation; the window cannot be made smaller.
  QSize ComputedSize() const { return computed_; }
  QString StatusBarText() const;

  // Commands and their enabling rules (the menus and the accelerators use the same ones).
  bool PrintEnabled() const;
  void OnPrint();
  // Save As works on the same thing Print does (the page's print source).
  bool SaveAsEnabled() const { return PrintEnabled(); }
  void OnSaveAs();
  void OnPrintToPdf();
  bool CopyEnabled() const;
  void OnCopy();
  bool SelectAllEnabled() const;
  void OnSelectAll();
  void OnHelpContents();
  void OnAbout();

  // Stores "ActiveTool" and the window placement (done on close).
  void SaveWindowState();

  QAction* Action(int command) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void RestorePlacement();
  void UpdateCommandStates(bool menuOpening);

  PageServices& services_;
  CToolSheet* sheet_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QSize computed_;
  bool saved_ = false;
  std::vector<std::pair<int, QAction*>> actions_;
};

}  // namespace tralbex
