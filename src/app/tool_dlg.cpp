#include "app/tool_dlg.h"

#include "app/preferences_dialog.h"

#include <QAction>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include "app/help_window.h"
#include "app/print.h"
#include "app/report_list.h"
#include "app/save_as.h"
#include "net/texts.h"

namespace tralbex {

namespace {

constexpr char kSettings[] = "Settings";
constexpr char kPlacement[] = "TOOLSettings";
// The window may not be moved so far right or down that less than an icon of it stays on the screen.
constexpr int kGrabMargin = 32;
// The computed size lies within these bounds, so the window fits a 1024 x 600 screen with its frame.
constexpr int kMinWidth = 760, kMinHeight = 500;
constexpr int kMaxWidth = 1000, kMaxHeight = 560;

QString Text(unsigned id) { return QString::fromStdString(LoadText(id)); }

// Show states as the placement records them.
constexpr int kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3;

}  // namespace

CToolDlg::CToolDlg(PageServices& services, std::vector<PageEntry> pages, QWidget* parent)
    : QMainWindow(parent), services_(services) {
  EnsureAppResources();
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(Text(506));
  setWindowIcon(QIcon(QStringLiteral(":/tralbex/tralbex.svg")));
  services_.mainWindow = this;

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("statusBarText"));
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  statusBar()->addWidget(statusLabel_, 1);
  services_.setStatusBarText = [this](const QString& text) { statusLabel_->setText(text); };

  BuildMenus();

  int active = services_.settings.ReadIntSetting(kSettings, "ActiveTool", kAboutPageIndex);
  sheet_ = new CToolSheet(services_, std::move(pages), services_.appletsMask, active, this);
  setCentralWidget(sheet_);

  // The size that fits the sheet with its first page built; it is also the smallest the window gets.
  if (CToolPage* page = sheet_->ActivePage()) page->EnsureInitialized();
  QSize hint = sizeHint();
  computed_ = QSize(std::clamp(hint.width(), kMinWidth, kMaxWidth), std::clamp(hint.height(), kMinHeight, kMaxHeight));
  setMinimumSize(computed_);
  resize(computed_);
  RestorePlacement();
  // Ctrl+A, Ctrl+C, Ctrl+P and Ctrl+S reach the window's commands before any control handles them itself.
  qApp->installEventFilter(this);
}

bool CToolDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    bool ours = widget && widget->window() == this;
    int combo = key->keyCombination().toCombined();
    const bool selectOrCopy =
        combo == (Qt::CTRL | Qt::Key_A).toCombined() || combo == (Qt::CTRL | Qt::Key_C).toCombined();
    // A number field selects and copies its own text: the user is editing that value, not the output.
    const bool inSpinBox = widget && (qobject_cast<QAbstractSpinBox*>(widget) ||
                                      qobject_cast<QAbstractSpinBox*>(widget->parentWidget()));
    const bool printOrSave =
        combo == (Qt::CTRL | Qt::Key_P).toCombined() || combo == (Qt::CTRL | Qt::Key_S).toCombined();
    if (ours && ((selectOrCopy && !inSpinBox) || printOrSave)) {
      // Not accepting the override lets the menu's shortcut take the key.
      event->ignore();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

CToolDlg::~CToolDlg() {
  if (sheet_) sheet_->ShutdownPages();
  services_.setStatusBarText = nullptr;
  services_.mainWindow = nullptr;
}

QString CToolDlg::StatusBarText() const { return statusLabel_->text(); }

QAction* CToolDlg::Action(int command) const {
  for (auto& [id, action] : actions_)
    if (id == command) return action;
  return nullptr;
}

void CToolDlg::BuildMenus() {
  auto add = [this](QMenu* menu, int id, const QString& text, const QKeySequence& key, auto handler) {
    auto* action = menu->addAction(text);
    action->setObjectName(QStringLiteral("cmd%1").arg(id));
    if (!key.isEmpty()) action->setShortcut(key);
    connect(action, &QAction::triggered, this, handler);
    actions_.emplace_back(id, action);
    return action;
  };
  QMenu* file = menuBar()->addMenu(tr("&File"));
  add(file, kCmdSaveAs, tr("Save &As..."), QKeySequence(Qt::CTRL | Qt::Key_S), [this] {
    if (SaveAsEnabled()) OnSaveAs();
  });
  add(file, kCmdPrint, tr("&Print..."), QKeySequence(Qt::CTRL | Qt::Key_P), [this] {
    if (PrintEnabled()) OnPrint();
  });
  add(file, kCmdPrintPdf, tr("Print to P&DF..."), QKeySequence(), [this] {
    if (PrintEnabled()) OnPrintToPdf();
  });
  add(file, kCmdPreferences, tr("Pr&eferences..."), QKeySequence(), [this] {
    CPreferencesDialog dialog(services_, ReadMachineSettings(), ProbeIcmpAccess(), this);
    dialog.exec();
  });
  file->addSeparator();
  add(file, kCmdExit, tr("E&xit"), QKeySequence(), [this] { close(); });
  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  // Ctrl+C and Ctrl+A only reach these when the focused control does not take them itself.
  add(edit, kCmdCopy, tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] {
    if (CopyEnabled()) OnCopy();
  });
  add(edit, kCmdSelectAll, tr("Select &All"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] {
    if (SelectAllEnabled()) OnSelectAll();
  });
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  add(help, kCmdHelpContents, tr("C&ontents"), QKeySequence(), [this] { OnHelpContents(); });
  help->addSeparator();
  add(help, kCmdAbout, tr("&About Tralbex..."), QKeySequence(), [this] { OnAbout(); });
  for (QMenu* menu : {file, edit, help}) {
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(true); });
    connect(menu, &QMenu::aboutToHide, this, [this] { UpdateCommandStates(false); });
  }
}

void CToolDlg::UpdateCommandStates(bool menuOpening) {
  // An open menu shows whether Print applies now. Otherwise the action stays enabled so that Ctrl+P
  // keeps working whatever the page shows later (a disabled action takes no shortcut), and the rule is
  // checked when it is triggered.
  if (QAction* a = Action(kCmdPrint)) a->setEnabled(!menuOpening || PrintEnabled());
  if (QAction* a = Action(kCmdPrintPdf)) a->setEnabled(!menuOpening || PrintEnabled());
  if (QAction* a = Action(kCmdSaveAs)) a->setEnabled(!menuOpening || SaveAsEnabled());
  // Copy and Select All keep their shortcuts live and check the rule when triggered: whether they apply
  // depends on the focus, which the menu itself takes away while it is open.
  if (QAction* a = Action(kCmdCopy)) a->setEnabled(true);
  if (QAction* a = Action(kCmdSelectAll)) a->setEnabled(true);
}

// ---- Print, Copy, Select All ---------------------------------------------------------------------------

bool CToolDlg::PrintEnabled() const {
  CToolPage* page = sheet_ ? sheet_->ActivePage() : nullptr;
  return page && page->Initialized() && !page->GetPrintSource().Empty();
}

void CToolDlg::OnPrint() {
  CToolPage* page = sheet_->ActivePage();
  if (!page) return;
  PrintWithDialog(page, this);
}

void CToolDlg::OnSaveAs() {
  if (CToolPage* page = sheet_->ActivePage()) SaveWithDialog(page, this);
}

void CToolDlg::OnPrintToPdf() {
  if (CToolPage* page = sheet_->ActivePage()) PrintToPdfWithDialog(page, this);
}

namespace {

// The text a focused control would copy, or null when it has no selection. Handles line edits (also the
// one inside an editable combo box) and the text windows.
bool FocusedSelection(QWidget* focus, QString* text) {
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    if (!line->hasSelectedText()) return false;
    if (text) *text = line->selectedText();
    return true;
  }
  if (auto* combo = qobject_cast<QComboBox*>(focus)) return combo->lineEdit() && FocusedSelection(combo->lineEdit(), text);
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
    if (!plain->textCursor().hasSelection()) return false;
    if (text) *text = plain->textCursor().selection().toPlainText();
    return true;
  }
  if (auto* rich = qobject_cast<QTextEdit*>(focus)) {
    if (!rich->textCursor().hasSelection()) return false;
    if (text) *text = rich->textCursor().selection().toPlainText();
    return true;
  }
  return false;
}

}  // namespace

bool CToolDlg::CopyEnabled() const {
  CToolPage* page = sheet_->ActivePage();
  if (!page) return false;
  QWidget* focus = QApplication::focusWidget();
  if (auto* list = qobject_cast<CFListCtrl*>(focus))
    return list == page->GetPrintSource().list && list->SelectedCount() > 0;
  if (focus && page->isAncestorOf(focus)) {
    if (page->BlocksEditCommands() && focus == page->Output()) return false;
    return FocusedSelection(focus, nullptr);
  }
  if (page->findChild<CFListCtrl*>()) return false;
  return page->Output() && page->Output()->textCursor().hasSelection();
}

void CToolDlg::OnCopy() {
  CToolPage* page = sheet_->ActivePage();
  if (!page) return;
  QWidget* focus = QApplication::focusWidget();
  QString text;
  if (auto* list = qobject_cast<CFListCtrl*>(focus); list && page->isAncestorOf(list) &&
                                                     list == page->GetPrintSource().list) {
    text = list->SelectedRowsText();
  } else if (focus && page->isAncestorOf(focus)) {
    if (page->BlocksEditCommands() && focus == page->Output()) return;
    if (!FocusedSelection(focus, &text)) return;
  } else if (!page->findChild<CFListCtrl*>() && page->Output()) {
    if (!FocusedSelection(page->Output(), &text)) return;
  } else {
    return;
  }
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

bool CToolDlg::SelectAllEnabled() const {
  CToolPage* page = sheet_->ActivePage();
  if (!page || page->BlocksEditCommands()) return false;
  return !page->GetPrintSource().Empty();
}

void CToolDlg::OnSelectAll() {
  CToolPage* page = sheet_->ActivePage();
  if (!page || page->BlocksEditCommands()) return;
  PrintSource source = page->GetPrintSource();
  if (source.list) {
    source.list->selectAll();
    source.list->setFocus();
  } else if (source.text) {
    source.text->setFocus();
    source.text->selectAll();
  }
}

// ---- Help and About ------------------------------------------------------------------------------------

void CToolDlg::OnHelpContents() { ShowHelpTopic(this, 0); }

void CToolDlg::OnAbout() {
  // A product-family plug-in may show its own information box; without it the About page stands in.
  QLibrary library(QStringLiteral("tralbex-about"));
  if (library.load()) {
    using DoAboutFn = void (*)(QWidget*);
    if (auto fn = reinterpret_cast<DoAboutFn>(library.resolve("DoAbout"))) {
      fn(this);
      return;
    }
  }
  sheet_->SelectIndex(kAboutPageIndex);
}

// ---- Placement -----------------------------------------------------------------------------------------

void CToolDlg::RestorePlacement() {
  SettingsStore& s = services_.settings;
  int show = s.ReadIntSetting(kPlacement, "wp.showCmd", -1);
  int top = s.ReadIntSetting(kPlacement, "wp.top", -1);
  int bottom = s.ReadIntSetting(kPlacement, "wp.bottom", -1);
  int left = s.ReadIntSetting(kPlacement, "wp.left", -1);
  int right = s.ReadIntSetting(kPlacement, "wp.right", -1);
  if (show == -1 || top == -1 || bottom == -1 || left == -1 || right == -1) return;
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect work = screen->availableGeometry();
  QRect full = screen->geometry();
  int width = std::max(right - left, minimumWidth());
  int height = std::max(bottom - top, minimumHeight());
  int x = std::min(left + work.left(), full.right() + 1 - kGrabMargin);
  int y = std::min(top + work.top(), full.bottom() + 1 - kGrabMargin);
  // Nor so far left or up that the title bar is out of reach.
  x = std::max(x, work.left() - width + kGrabMargin);
  y = std::max(y, work.top());
  setGeometry(x, y, width, height);
}

void CToolDlg::SaveWindowState() {
  SettingsStore& s = services_.settings;
  s.WriteIntSetting(kSettings, "ActiveTool", sheet_->ActiveIndex() >= 0 ? sheet_->ActiveIndex() : kAboutPageIndex);
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  QRect work = screen ? screen->availableGeometry() : QRect();
  QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
  if (!normal.isValid()) normal = geometry();
  int show = isMaximized() ? kShowMaximized : isMinimized() ? kShowMinimized : kShowNormal;
  s.WriteIntSetting(kPlacement, "wp.showCmd", show);
  s.WriteIntSetting(kPlacement, "wp.top", normal.top() - work.top());
  s.WriteIntSetting(kPlacement, "wp.left", normal.left() - work.left());
  s.WriteIntSetting(kPlacement, "wp.bottom", normal.top() - work.top() + normal.height());
  s.WriteIntSetting(kPlacement, "wp.right", normal.left() - work.left() + normal.width());
}

void CToolDlg::closeEvent(QCloseEvent* event) {
  if (!saved_) {
    SaveWindowState();
    saved_ = true;
  }
  sheet_->ShutdownPages();
  event->accept();
}

}  // namespace tralbex
