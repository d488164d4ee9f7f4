// CPingGfx: the Ping page's little picture. The local computer on the left, a cable, the remote
// computer on the right whose screen tells what is known about the host (question mark: nothing yet,
// normal screen: the last echo came back, red cross: it failed). While an echo is out a spark runs
// along the cable at a pace set by the slowest round trip so far; when the reply comes it runs on to
// the remote computer and back.
//
// Coordinates below are logical pixels of the 26 x 31 pictures; the widget draws them `scale` times
// larger. Frames are composed off-screen (background + back buffer) so the spark never flickers.
#pragma once

#include <QBasicTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <array>

namespace tralbex {

class CPingGfx : public QWidget {
  Q_OBJECT

 public:
  // The seven pictures, by index.
  enum Picture {
    kComputer = 0,         // normal screen: the local computer, and a remote host that answered
    kComputerFailed = 1,   // red cross: the last echo failed
    kComputerUnknown = 2,  // yellow question mark: nothing known yet
    kCableStart = 3,       // plug rising at the left
    kCableMiddle = 4,
    kCableEnd = 5,  // plug rising at the right
    kSpark = 6,     // the travelling packet
    kPictureCount = 7
  };
  static constexpr int kPictureWidth = 26;
  static constexpr int kPictureHeight = 31;
  // The spark starts above the local computer's plug and stops above the remote one's.
  static constexpr int kSparkStartX = 13;
  static constexpr int kSparkEndX = 61;
  static constexpr int kSparkY = 3;
  static constexpr int kSpeed = 2;            // logical pixels per step
  static constexpr int kReturnStep = 4;       // pixels per frame on the way back
  static constexpr int kFramePauseMs = 2;     // between frames of the reply run
  static constexpr int kMinIntervalMs = 5;    // fastest timer interval
  static constexpr int kFailedIntervalMs = 100;

  explicit CPingGfx(QWidget* parent = nullptr, int scale = 2);

  // Forgets the remote host's state (question mark again); nothing happens when it is unknown already.
  void Reset();
  // An echo is under way; `slowest` is the slowest round trip so far + 10 ms (read as 16 bits).
  void BeginEcho(int slowest);
  // The current echo's outcome is known: stops the spark, shows the remote state and, on success,
  // runs the spark to the remote computer and back (on this thread, 2 ms per frame).
  void EndEcho(bool succeeded);
  // Shows the remote state (the end of a run).
  void ShowResult(bool succeeded);

  // -1 unknown, 1 last echo succeeded, 0 last echo failed.
  int Result() const { return result_; }
  int Step() const { return step_; }
  bool Animating() const { return timer_.isActive(); }
  // Interval of the running animation timer in ms, -1 when it is not running.
  int TimerInterval() const { return timer_.isActive() ? interval_ : -1; }
  // Logical x of the spark in the frame on screen, -1 when the frame shows no spark.
  int SparkX() const { return sparkX_; }
  // Frames composed since construction (ticks and the reply run).
  int FramesComposed() const { return frames_; }

  // One of the pictures rendered at `scale` times its size, transparent around the drawing.
  static QImage PictureImage(int index, int scale = 1);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void EnsureBuffers();
  void DrawBase(QPixmap& target);
  // back buffer = background, plus the spark at logical x when `spark`; then it goes on screen.
  void ComposeFrame(int x, bool spark, bool immediate);
  void ShowBackground(bool immediate);
  void DrawPicture(QPainter& p, int index, int x, int y);

  int scale_;
  std::array<QImage, kPictureCount> pictures_;
  QPixmap background_;
  QPixmap back_;
  QPixmap shown_;
  bool buffersReady_ = false;
  int result_ = -1;
  int step_ = 0;
  int speed_ = kSpeed;
  int interval_ = -1;
  int sparkX_ = -1;
  int frames_ = 0;
  QBasicTimer timer_;
};

}  // namespace tralbex
