// The four interfaces through which engines reach whoever drives them: a GUI page, the CLI or a test.
// Engines never see a widget; they see these.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace tralbex {

// A multi-line output window. Implementations apply calls in the order they were made, from any thread.
class OutputWindow {
 public:
  virtual ~OutputWindow() = default;
  // Removes the first `dropFront` characters (all of them when fewer), then appends `piece`.
  virtual void Insert(std::string_view piece, std::size_t dropFront) = 0;
  virtual void SetText(std::string_view text) = 0;
  virtual std::string Text() const = 0;
  // Length as it will be once every earlier Insert/SetText has been applied.
  virtual std::size_t Length() const = 0;
  // False once the window is gone; calls are then ignored.
  virtual bool Alive() const = 0;
};

// The one-line status text of a page.
class StatusWindow {
 public:
  virtual ~StatusWindow() = default;
  virtual void SetText(std::string_view text) = 0;
};

// The page that receives a worker's notifications. Send is synchronous: it returns after the page has
// handled the message, so pointers passed in wParam/lParam only need to live for the call.
// A page that is gone answers 0.
class PageWindow {
 public:
  virtual ~PageWindow() = default;
  virtual intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
};

// Diagnostic trace lines. Nothing in the program displays them.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void Line(std::string_view text) = 0;
};

// --- The page-worker contract -------------------------------------------------------------------------

inline constexpr unsigned WM_USER = 0x0400;
inline constexpr unsigned WM_TOOL_RUNSTATE = WM_USER + 10;   // reload the Start/Stop caption
inline constexpr unsigned WM_TOOL_NOTIFY0 = WM_USER + 1000;  // wParam 0: started, 255: ended (by convention)
inline constexpr unsigned WM_TOOL_NOTIFY1 = WM_USER + 1001;
inline constexpr unsigned WM_TOOL_NOTIFY2 = WM_USER + 1002;
inline constexpr unsigned WM_TOOL_NOTIFY3 = WM_USER + 1003;
inline constexpr unsigned WM_TOOL_NOTIFY4 = WM_USER + 1004;
inline constexpr unsigned WM_TOOL_NOTIFY5 = WM_USER + 1005;

// Values of a page's run state. The page writes Running and StopRequested, the worker writes Idle.
enum RunStateValue : int { Running = 0, Idle = 1, StopRequested = 2 };
using RunState = std::atomic<int>;

// --- Plain implementations for the CLI and the tests ---------------------------------------------------

// Output kept in a string; optionally every inserted piece is also handed to `echo` as it arrives
// (the CLI prints through it). Thread-safe.
class StringOutput final : public OutputWindow {
 public:
  StringOutput() = default;
  explicit StringOutput(std::function<void(std::string_view)> echo) : echo_(std::move(echo)) {}
  void Insert(std::string_view piece, std::size_t dropFront) override;
  void SetText(std::string_view text) override;
  std::string Text() const override;
  std::size_t Length() const override;
  bool Alive() const override { return alive_.load(); }
  void Close() { alive_.store(false); }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  std::function<void(std::string_view)> echo_;
  std::atomic<bool> alive_{true};
};

class StringStatus final : public StatusWindow {
 public:
  StringStatus() = default;
  explicit StringStatus(std::function<void(std::string_view)> echo) : echo_(std::move(echo)) {}
  void SetText(std::string_view text) override;
  std::string Text() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
  std::function<void(std::string_view)> echo_;
};

// A page whose Send is a direct call of a function (the CLI and the tests).
class CallbackPage final : public PageWindow {
 public:
  using Handler = std::function<intptr_t(unsigned, uintptr_t, intptr_t)>;
  CallbackPage() = default;
  explicit CallbackPage(Handler handler) : handler_(std::move(handler)) {}
  intptr_t Send(unsigned message, uintptr_t wParam, intptr_t lParam) override {
    return handler_ ? handler_(message, wParam, lParam) : 0;
  }

 private:
  Handler handler_;
};

class NullTrace final : public TraceSink {
 public:
  void Line(std::string_view) override {}
};

}  // namespace tralbex
