#include "app/tool_page.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <condition_variable>
#include <deque>
#include <system_error>

#include "app/gui_sinks.h"
#include "app/help_window.h"
#include "app/report_list.h"
#include "app/tool_sheet.h"
#include "net/text_ids.h"
#include "net/output.h"
#include "net/texts.h"

// Resources of a static library are registered by hand, once.
static void InitAppResources() {
  static bool done = [] {
    Q_INIT_RESOURCE(app);
    return true;
  }();
  (void)done;
}

namespace tralbex {

void EnsureAppResources() { InitAppResources(); }

namespace {

// Histories keep values prefix0 .. prefix149.
constexpr int kHistorySize = 150;
// Tab stops of the output windows, in average character widths (the edit control's 32 dialog units).
constexpr int kOutputTabChars = 8;

QString FromStd(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::function<bool(const QString&)>& UrlOpener() {
  static std::function<bool(const QString&)> opener;
  return opener;
}

}  // namespace

bool PrintSource::Empty() const {
  if (list) return list->ItemCount() == 0;
  if (text) return text->document()->isEmpty();
  return true;
}

// ---- CToolPage -----------------------------------------------------------------------------------------

CToolPage::CToolPage(PageServices& services, const QString& tabTitle, unsigned descriptionId, int helpTopic,
                     QWidget* parent)
    : QWidget(parent), services_(services), tabTitle_(tabTitle), helpTopic_(helpTopic) {
  EnsureAppResources();
  if (descriptionId != 0) Description = LoadText(descriptionId);
  setObjectName(QStringLiteral("page-") + tabTitle);
  pageSink_ = std::make_shared<GuiPageSink>(this, [this](unsigned m, uintptr_t w, intptr_t l) {
    return DispatchToolMessage(m, w, l);
  });
  // Enter anywhere on the page presses Start.
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (initialized_ && start_ && start_->isEnabled()) PressStart();
    });
  }
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  f1->setContext(Qt::WidgetWithChildrenShortcut);
  connect(f1, &QShortcut::activated, this, &CToolPage::ShowHelp);
}

CToolPage::~CToolPage() {
  ShutdownWorkers(0);
  StopAnimation();
}

void CToolPage::EnsureInitialized() {
  if (initialized_) return;
  initialized_ = true;
  InitPage();
  RunState = Idle;
  UpdateStartCaption();
}

void CToolPage::showEvent(QShowEvent* event) {
  EnsureInitialized();
  QWidget::showEvent(event);
}

void CToolPage::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
      initialized_ && start_) {
    PressStart();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool CToolPage::StartWithHost(const QString& host, QComboBox* field) {
  EnsureInitialized();
  if (!field) field = HostCombo();
  if (!field || RunState.load() != Idle) return false;
  field->setEditText(host);
  PressStart();
  return true;
}

void CToolPage::PressStart() {
  if (RunState.load() != Idle) {
    RunState = StopRequested;
    return;
  }
  OnStart();
}

void CToolPage::UpdateStartCaption() {
  if (!start_) return;
  auto [stopId, startId] = StartStopTextIds();
  start_->setText(FromStd(LoadText(RunState.load() == Running ? stopId : startId)));
}

intptr_t CToolPage::DispatchToolMessage(unsigned msg, uintptr_t w, intptr_t l) {
  if (msg == WM_TOOL_RUNSTATE) UpdateStartCaption();
  return OnToolMessage(msg, w, l);
}

intptr_t CToolPage::OnToolMessage(unsigned, uintptr_t, intptr_t) { return 0; }

void CToolPage::OnClear() { ClearOutput(OutputSink()); }

OutputWindow* CToolPage::OutputSink() {
  if (!outputSink_) outputSink_ = std::make_shared<GuiOutputSink>(output_);
  return outputSink_.get();
}

StatusWindow* CToolPage::StatusSink() {
  if (!statusSink_) statusSink_ = std::make_shared<GuiStatusSink>(status_);
  return statusSink_.get();
}

PageWindow* CToolPage::PageSink() { return pageSink_.get(); }

OutputWindow* CToolPage::MakeOutputSink(QPlainTextEdit* edit) {
  extraSinks_.push_back(std::make_shared<GuiOutputSink>(edit));
  return extraSinks_.back().get();
}

void CToolPage::ReapWorkers() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      if (it->thread.joinable()) it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool CToolPage::StartWorker(std::function<void()> work) {
  ReapWorkers();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([work = std::move(work), done] {
      work();
      done->store(true);
    });
    workers_.push_back({std::move(thread), done});
    return true;
  } catch (const std::system_error&) {
    StatusSink()->SetText(LoadText(text_id::kThreadCreationFailed));
    RunState = Idle;
    return false;
  }
}

void CToolPage::ShutdownWorkers(int waitMs) {
  ReapWorkers();
  if (!workers_.empty()) {
    if (RunState.load() == Running) RunState = StopRequested;
    // The workers may be blocked in Send: keep answering them while they wind down.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < waitMs) {
      bool all = true;
      for (auto& worker : workers_) all = all && worker.done->load();
      if (all) break;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
  }
  if (outputSink_) outputSink_->Kill();
  for (auto& sink : extraSinks_) sink->Kill();
  if (statusSink_) statusSink_->Kill();
  if (pageSink_) pageSink_->Kill();
  for (auto& worker : workers_)
    if (worker.thread.joinable()) worker.thread.join();
  workers_.clear();
}

// ---- Histories -----------------------------------------------------------------------------------------

void CToolPage::LoadHistory(QComboBox* combo, const char* section, const char* prefix) {
  if (!combo) return;
  std::string name = prefix ? std::string(prefix) : LoadText(444);
  for (int n = 0; n < kHistorySize; ++n) {
    std::string value = Settings().ReadTextSetting(section, name + std::to_string(n), "");
    if (value.empty() || value == "(stack)") continue;
    combo->addItem(FromStd(value));
  }
  combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
  if (combo->count() == 0 && combo->isEditable()) combo->setEditText(QString());
}

void CToolPage::SaveHistory(QComboBox* combo, const QString& text, const char* section, const char* prefix,
                            int extra) {
  if (!combo) return;
  std::string name = prefix ? std::string(prefix) : LoadText(444);
  if (text.isEmpty()) return;
  // The list's own comparison: whole text, ignoring case. Two passes remove at most two duplicates.
  for (int pass = 0; pass < 2; ++pass) {
    int found = combo->findText(text, Qt::MatchFixedString);
    if (found >= 0) combo->removeItem(found);
  }
  combo->insertItem(0, text);
  SaveHistoryExtra(combo, section, prefix);
  for (int n = 0; n < kHistorySize + extra; ++n) {
    if (n >= combo->count()) break;
    QString item = combo->itemText(n);
    if (item.isEmpty()) continue;
    Settings().WriteTextSetting(section, name + std::to_string(n), item.toStdString());
  }
  combo->setCurrentIndex(0);
  if (combo->isEditable()) combo->setEditText(text);
}

// ---- Standard controls ---------------------------------------------------------------------------------

QComboBox* CToolPage::MakeHostCombo(const QString& label) {
  hostLabel_ = new QLabel(label, this);
  hostLabel_->setObjectName(QStringLiteral("hostLabel"));
  host_ = new QComboBox(this);
  host_->setObjectName(QStringLiteral("host"));
  host_->setEditable(true);
  host_->setInsertPolicy(QComboBox::NoInsert);
  host_->setMaxVisibleItems(20);
  host_->setMinimumContentsLength(24);
  host_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  host_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  hostLabel_->setBuddy(host_);
  return host_;
}

QPlainTextEdit* CToolPage::MakeOutputWindow(const QString& objectName) {
  auto* edit = new QPlainTextEdit(this);
  edit->setObjectName(objectName);
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  edit->setFont(fixed);
  edit->setTabStopDistance(QFontMetricsF(fixed).horizontalAdvance(QLatin1Char('x')) * kOutputTabChars);
  // A read-only window still looks like an editable one: the base colour of the palette.
  edit->setBackgroundRole(QPalette::Base);
  if (objectName == QLatin1String("output")) output_ = edit;
  return edit;
}

QLabel* CToolPage::MakeStatusLine() {
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setAlignment(Qt::AlignCenter);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setMinimumHeight(status_->fontMetrics().height() + 6);
  status_->setFrameShape(QFrame::StyledPanel);
  status_->setFrameShadow(QFrame::Sunken);
  return status_;
}

QPushButton* CToolPage::MakeStartButton() {
  start_ = new QPushButton(this);
  start_->setObjectName(QStringLiteral("start"));
  auto [stopId, startId] = StartStopTextIds();
  // Wide enough for either caption so the row does not jump when it changes.
  QString a = FromStd(LoadText(startId)), b = FromStd(LoadText(stopId));
  start_->setText(a.size() >= b.size() ? a : b);
  start_->setMinimumWidth(start_->sizeHint().width() + 8);
  start_->setText(a);
  start_->setDefault(true);
  connect(start_, &QPushButton::clicked, this, &CToolPage::PressStart);
  return start_;
}

QPushButton* CToolPage::MakeClearButton() {
  clear_ = new QPushButton(tr("&Clear"), this);
  clear_->setObjectName(QStringLiteral("clear"));
  connect(clear_, &QPushButton::clicked, this, &CToolPage::OnClear);
  return clear_;
}

QPushButton* CToolPage::MakeHelpButton() {
  help_ = new QPushButton(tr("&Help"), this);
  help_->setObjectName(QStringLiteral("help"));
  connect(help_, &QPushButton::clicked, this, &CToolPage::ShowHelp);
  return help_;
}

QWidget* CToolPage::MakeBusyIndicator() {
  auto* bar = new QProgressBar(this);
  bar->setObjectName(QStringLiteral("busy"));
  bar->setRange(0, 0);  // indeterminate: the style animates it
  bar->setTextVisible(false);
  bar->setFixedWidth(64);
  bar->setMaximumHeight(12);
  // Keep its room while hidden so the row does not shift when it appears.
  QSizePolicy policy = bar->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  bar->setSizePolicy(policy);
  bar->hide();
  busy_ = bar;
  return bar;
}

QBoxLayout* CToolPage::StandardLayout(QWidget* options, bool withHost, bool withOutput) {
  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  if (withHost) {
    if (!host_) MakeHostCombo(tr("&Host:"));
    top->addWidget(hostLabel_);
    top->addWidget(host_, 1);
  } else {
    top->addStretch(1);
  }
  top->addWidget(busy_ ? busy_ : MakeBusyIndicator());
  top->addWidget(start_ ? start_ : MakeStartButton());
  top->addWidget(clear_ ? clear_ : MakeClearButton());
  top->addWidget(help_ ? help_ : MakeHelpButton());
  column->addLayout(top);
  if (options) column->addWidget(options);
  if (withOutput) column->addWidget(output_ ? output_ : MakeOutputWindow(), 1);
  column->addWidget(status_ ? status_ : MakeStatusLine());
  return column;
}

PrintSource CToolPage::GetPrintSource() const {
  PrintSource source;
  source.text = output_;
  return source;
}

void CToolPage::StartAnimation() {
  if (busy_ && !busy_->isVisible()) busy_->show();
}

void CToolPage::StopAnimation() {
  if (busy_) busy_->hide();
}

bool CToolPage::Animating() const { return busy_ && !busy_->isHidden(); }

void CToolPage::ShowHelp() { ShowHelpTopic(window(), helpTopic_); }

// ---- Desktop helpers -----------------------------------------------------------------------------------

bool OpenUrl(const QString& url) {
  if (UrlOpener()) return UrlOpener()(url);
  return QDesktopServices::openUrl(QUrl(url));
}

void SetUrlOpener(std::function<bool(const QString&)> opener) { UrlOpener() = std::move(opener); }

}  // namespace tralbex
