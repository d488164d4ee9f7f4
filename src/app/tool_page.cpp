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

#include "app/help_window.h"
#include "app/report_list.h"
#include "app/tool_sheet.h"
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

bool OnGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QString FromStd(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The window holds CR LF line ends; the widget shows lines, so carriage returns are not displayed.
QString DisplayText(std::string_view s) {
  QString out = FromStd(s);
  out.remove(QLatin1Char('\r'));
  return out;
}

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

// ---- Sinks -------------------------------------------------------------------------------------------

// Output window sink. The text is mirrored under a lock so Length() and Text() already include every
// earlier call; the widget is brought up to date on the GUI thread by replaying the calls in order.
class CToolPage::GuiOutput final : public OutputWindow, public std::enable_shared_from_this<GuiOutput> {
 public:
  explicit GuiOutput(QPlainTextEdit* edit) : edit_(edit) {
    if (edit) mirror_ = edit->toPlainText().toStdString();
  }

  void Insert(std::string_view piece, std::size_t dropFront) override {
    {
      std::lock_guard lock(mutex_);
      if (!alive_) return;
      mirror_.erase(0, std::min(dropFront, mirror_.size()));
      mirror_.append(piece);
      pending_.push_back({false, std::string(piece), dropFront});
    }
    Schedule();
  }

  void SetText(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      if (!alive_) return;
      mirror_.assign(text);
      pending_.clear();  // a reset makes earlier pieces moot
      pending_.push_back({true, std::string(text), 0});
    }
    Schedule();
  }

  std::string Text() const override {
    std::lock_guard lock(mutex_);
    return mirror_;
  }
  std::size_t Length() const override {
    std::lock_guard lock(mutex_);
    return mirror_.size();
  }
  bool Alive() const override {
    std::lock_guard lock(mutex_);
    return alive_;
  }
  void Kill() {
    std::lock_guard lock(mutex_);
    alive_ = false;
    pending_.clear();
  }

  // GUI thread: applies every pending call to the widget.
  void Flush() {
    std::deque<Op> ops;
    {
      std::lock_guard lock(mutex_);
      ops.swap(pending_);
      scheduled_ = false;
      if (!alive_) return;
    }
    QPlainTextEdit* edit = edit_.data();
    if (!edit || ops.empty()) return;
    QScrollBar* bar = edit->verticalScrollBar();
    for (const Op& op : ops) {
      if (op.reset || op.drop > 0) {
        // Rare (Clear, or the window reached its cap): rebuild from the mirror's state at this op.
        // Replaying the remaining ops from there would need the intermediate text, so take the
        // final mirror and stop.
        std::string all;
        {
          std::lock_guard lock(mutex_);
          all = mirror_;
          pending_.clear();
        }
        edit->setPlainText(DisplayText(all));
        break;
      }
      QTextCursor cursor(edit->document());
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(DisplayText(op.text));
    }
    // Like the caret of an edit control put at the end: the newest line is in view.
    QTextCursor end(edit->document());
    end.movePosition(QTextCursor::End);
    if (!edit->textCursor().hasSelection()) edit->setTextCursor(end);
    bar->setValue(bar->maximum());
  }

 private:
  struct Op {
    bool reset;
    std::string text;
    std::size_t drop;
  };

  void Schedule() {
    if (OnGuiThread()) {
      Flush();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      if (scheduled_) return;
      scheduled_ = true;
    }
    std::weak_ptr<GuiOutput> weak = weak_from_this();
    QObject* context = edit_.data();
    if (!context) return;
    QMetaObject::invokeMethod(
        context,
        [weak] {
          if (auto self = weak.lock()) self->Flush();
        },
        Qt::QueuedConnection);
  }

  QPointer<QPlainTextEdit> edit_;
  mutable std::mutex mutex_;
  std::string mirror_;
  std::deque<Op> pending_;
  bool scheduled_ = false;
  bool alive_ = true;
};

class CToolPage::GuiStatus final : public StatusWindow, public std::enable_shared_from_this<GuiStatus> {
 public:
  explicit GuiStatus(QLabel* label) : label_(label) {}
  void SetText(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      if (!alive_) return;
      text_.assign(text);
      if (!OnGuiThread()) {
        if (scheduled_) return;
        scheduled_ = true;
      }
    }
    if (OnGuiThread()) {
      Flush();
      return;
    }
    std::weak_ptr<GuiStatus> weak = weak_from_this();
    if (QObject* context = label_.data())
      QMetaObject::invokeMethod(
          context,
          [weak] {
            if (auto self = weak.lock()) self->Flush();
          },
          Qt::QueuedConnection);
  }
  void Flush() {
    QString text;
    {
      std::lock_guard lock(mutex_);
      scheduled_ = false;
      if (!alive_) return;
      text = DisplayText(text_);
    }
    if (QLabel* label = label_.data()) label->setText(text);
  }
  void Kill() {
    std::lock_guard lock(mutex_);
    alive_ = false;
  }

 private:
  QPointer<QLabel> label_;
  std::mutex mutex_;
  std::string text_;
  bool scheduled_ = false;
  bool alive_ = true;
};

// Synchronous notifications. A worker's Send queues the call to the GUI thread and waits for its answer;
// the wait also ends (answer 0) when the page makes its sinks inert, so a page that is going away never
// deadlocks against a worker blocked in Send.
class CToolPage::GuiPage final : public PageWindow, public std::enable_shared_from_this<GuiPage> {
 public:
  explicit GuiPage(CToolPage* page) : page_(page) {}

  intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam) override {
    if (OnGuiThread()) {
      {
        std::lock_guard lock(mutex_);
        if (!alive_) return 0;
      }
      CToolPage* page = page_.data();
      return page ? page->DispatchToolMessage(message, wParam, lParam) : 0;
    }
    auto call = std::make_shared<Call>();
    call->message = message;
    call->wParam = wParam;
    call->lParam = lParam;
    {
      std::lock_guard lock(mutex_);
      if (!alive_) return 0;
      calls_.push_back(call);
    }
    std::weak_ptr<GuiPage> weak = weak_from_this();
    QObject* context = page_.data();
    if (!context) return 0;
    QMetaObject::invokeMethod(
        context,
        [weak] {
          if (auto self = weak.lock()) self->Serve();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return call->done || !alive_; });
    return call->done ? call->result : 0;
  }

  void Serve() {
    for (;;) {
      std::shared_ptr<Call> call;
      {
        std::lock_guard lock(mutex_);
        if (!alive_ || calls_.empty()) return;
        call = calls_.front();
        calls_.pop_front();
      }
      CToolPage* page = page_.data();
      intptr_t result = page ? page->DispatchToolMessage(call->message, call->wParam, call->lParam) : 0;
      {
        std::lock_guard lock(mutex_);
        call->result = result;
        call->done = true;
      }
      cv_.notify_all();
    }
  }

  void Kill() {
    {
      std::lock_guard lock(mutex_);
      alive_ = false;
      calls_.clear();
    }
    cv_.notify_all();
  }

 private:
  struct Call {
    unsigned message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    intptr_t result = 0;
    bool done = false;
  };
  QPointer<CToolPage> page_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Call>> calls_;
  bool alive_ = true;
};

// ---- CToolPage -----------------------------------------------------------------------------------------

CToolPage::CToolPage(PageServices& services, const QString& tabTitle, unsigned descriptionId, int helpTopic,
                     QWidget* parent)
    : QWidget(parent), services_(services), tabTitle_(tabTitle), helpTopic_(helpTopic) {
  EnsureAppResources();
  if (descriptionId != 0) Description = LoadText(descriptionId);
  setObjectName(QStringLiteral("page-") + tabTitle);
  pageSink_ = std::make_shared<GuiPage>(this);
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
  if (!outputSink_) outputSink_ = std::make_shared<GuiOutput>(output_);
  return outputSink_.get();
}

StatusWindow* CToolPage::StatusSink() {
  if (!statusSink_) statusSink_ = std::make_shared<GuiStatus>(status_);
  return statusSink_.get();
}

PageWindow* CToolPage::PageSink() { return pageSink_.get(); }

OutputWindow* CToolPage::MakeOutputSink(QPlainTextEdit* edit) {
  extraSinks_.push_back(std::make_shared<GuiOutput>(edit));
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
    StatusSink()->SetText(LoadText(11268));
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
