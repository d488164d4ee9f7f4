// The sinks a page hands its workers (net/sinks.h) realised on Qt widgets. Workers call them from any
// thread; the widgets are changed on the GUI thread only. Each sink can be made inert (Kill) so that a
// page that is going away never touches a deleted widget and never leaves a worker blocked in Send.
#pragma once

#include <QMetaObject>
#include <QLabel>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QTextCursor>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "net/sinks.h"

namespace tralbex {

namespace gui_sinks {
// True on the thread of the application object.
bool OnGuiThread();
// The sinks hold CR LF line ends; the widgets show lines, so carriage returns are not displayed.
QString DisplayText(std::string_view s);
}  // namespace gui_sinks

// Output window sink. The text is mirrored under a lock so Length() and Text() already include every
// earlier call; the widget is brought up to date on the GUI thread by replaying the calls in order.
class GuiOutputSink final : public OutputWindow, public std::enable_shared_from_this<GuiOutputSink> {
 public:
  explicit GuiOutputSink(QPlainTextEdit* edit) : edit_(edit) {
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
        edit->setPlainText(gui_sinks::DisplayText(all));
        break;
      }
      QTextCursor cursor(edit->document());
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(gui_sinks::DisplayText(op.text));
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
    if (gui_sinks::OnGuiThread()) {
      Flush();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      if (scheduled_) return;
      scheduled_ = true;
    }
    std::weak_ptr<GuiOutputSink> weak = weak_from_this();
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

class GuiStatusSink final : public StatusWindow, public std::enable_shared_from_this<GuiStatusSink> {
 public:
  explicit GuiStatusSink(QLabel* label) : label_(label) {}
  void SetText(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      if (!alive_) return;
      text_.assign(text);
      if (!gui_sinks::OnGuiThread()) {
        if (scheduled_) return;
        scheduled_ = true;
      }
    }
    if (gui_sinks::OnGuiThread()) {
      Flush();
      return;
    }
    std::weak_ptr<GuiStatusSink> weak = weak_from_this();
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
      text = gui_sinks::DisplayText(text_);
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
class GuiPageSink final : public PageWindow, public std::enable_shared_from_this<GuiPageSink> {
 public:
  // Answers a notification on the GUI thread; called only while `context` (the page) lives.
  using Dispatch = std::function<intptr_t(unsigned, uintptr_t, intptr_t)>;
  GuiPageSink(QObject* context, Dispatch dispatch) : context_(context), dispatch_(std::move(dispatch)) {}

  intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam) override {
    if (gui_sinks::OnGuiThread()) {
      {
        std::lock_guard lock(mutex_);
        if (!alive_) return 0;
      }
      return context_ ? dispatch_(message, wParam, lParam) : 0;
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
    std::weak_ptr<GuiPageSink> weak = weak_from_this();
    QObject* context = context_.data();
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
      intptr_t result = context_ ? dispatch_(call->message, call->wParam, call->lParam) : 0;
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
  QPointer<QObject> context_;
  Dispatch dispatch_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Call>> calls_;
  bool alive_ = true;
};

}  // namespace tralbex
