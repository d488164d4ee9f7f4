#include "icmp/ui/ping_gfx.h"

#include <QEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <cstdint>

static void InitPingGfxResources() { Q_INIT_RESOURCE(ping_gfx); }

namespace tralbex {

namespace {

constexpr const char* kPictureFiles[CPingGfx::kPictureCount] = {
    ":/icmp/ping_gfx_computer.svg",     ":/icmp/ping_gfx_computer_failed.svg", ":/icmp/ping_gfx_computer_unknown.svg",
    ":/icmp/ping_gfx_cable_start.svg",  ":/icmp/ping_gfx_cable_middle.svg",   ":/icmp/ping_gfx_cable_end.svg",
    ":/icmp/ping_gfx_spark.svg",
};

// The whole picture: two computers side by side joined by the cable, with room below for the spark.
constexpr int kSceneWidth = 2 * 26 + 26 + 2;
constexpr int kSceneHeight = 31 + CPingGfx::kSparkY;

}  // namespace

QImage CPingGfx::PictureImage(int index, int scale) {
  InitPingGfxResources();
  QImage image(kPictureWidth * scale, kPictureHeight * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (index < 0 || index >= kPictureCount) return image;
  QSvgRenderer renderer(QString::fromLatin1(kPictureFiles[index]));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  renderer.render(&p, QRectF(0, 0, image.width(), image.height()));
  return image;
}

CPingGfx::CPingGfx(QWidget* parent, int scale) : QWidget(parent), scale_(std::max(1, scale)) {
  setObjectName(QStringLiteral("pingGfx"));
  for (int i = 0; i < kPictureCount; ++i) pictures_[static_cast<std::size_t>(i)] = PictureImage(i, scale_);
  setFixedSize(sizeHint());
}

QSize CPingGfx::sizeHint() const { return QSize(kSceneWidth * scale_, kSceneHeight * scale_); }

void CPingGfx::DrawPicture(QPainter& p, int index, int x, int y) {
  const QImage& picture = pictures_[static_cast<std::size_t>(index)];
  const bool cable = index == kCableStart || index == kCableMiddle || index == kCableEnd;
  // The cable is drawn in dark grey, which a dark theme swallows: there it takes the theme's text colour.
  if (cable && palette().color(QPalette::Window).lightness() < 128) {
    QImage tinted = picture;
    QPainter t(&tinted);
    t.setCompositionMode(QPainter::CompositionMode_SourceIn);
    t.fillRect(tinted.rect(), palette().color(QPalette::WindowText));
    t.end();
    p.drawImage(QRectF(x, y, kPictureWidth, kPictureHeight), tinted);
    return;
  }
  p.drawImage(QRectF(x, y, kPictureWidth, kPictureHeight), picture);
}

void CPingGfx::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && buffersReady_ && timer_.isActive() == false) {
    DrawBase(background_);
    ShowBackground(false);
  }
}

void CPingGfx::DrawBase(QPixmap& target) {
  // Transparent around the pictures, so the picture sits on whatever the page is painted with.
  target.fill(Qt::transparent);
  QPainter p(&target);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.scale(scale_, scale_);
  const int x0 = 0, y0 = 0;
  DrawPicture(p, kCableStart, x0, y0);
  DrawPicture(p, kComputer, x0, y0);
  DrawPicture(p, kCableMiddle, x0 + 26, y0);
  DrawPicture(p, kCableEnd, x0 + 52, y0);
  const int remote = result_ == -1 ? kComputerUnknown : (result_ == 1 ? kComputer : kComputerFailed);
  DrawPicture(p, remote, x0 + 52, y0);
}

void CPingGfx::EnsureBuffers() {
  if (buffersReady_) return;
  const QSize size = sizeHint();
  background_ = QPixmap(size);
  back_ = QPixmap(size);
  DrawBase(background_);
  shown_ = background_;
  buffersReady_ = true;
}

void CPingGfx::ShowBackground(bool immediate) {
  shown_ = background_;
  sparkX_ = -1;
  if (immediate) repaint(); else update();
}

void CPingGfx::ComposeFrame(int x, bool spark, bool immediate) {
  back_ = background_.copy();
  if (spark) {
    QPainter p(&back_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale_, scale_);
    DrawPicture(p, kSpark, x, kSparkY);
  }
  sparkX_ = spark ? x : -1;
  shown_ = back_;
  ++frames_;
  if (immediate) repaint(); else update();
}

void CPingGfx::Reset() {
  EnsureBuffers();
  if (result_ == -1) return;
  result_ = -1;
  DrawBase(background_);
  ShowBackground(false);
}

void CPingGfx::BeginEcho(int slowest) {
  EnsureBuffers();
  background_ = shown_.copy();
  step_ = 0;
  speed_ = kSpeed;
  // 24 steps from start to end: at slowest/20 ms each the spark arrives after about 1.2 x the slowest
  // round trip so far. After a failure the host is probably gone, so the spark only crawls.
  if (result_ != 0) {
    interval_ = std::max(kMinIntervalMs, static_cast<int>(static_cast<uint16_t>(slowest)) / 20);
  } else {
    interval_ = kFailedIntervalMs;
  }
  timer_.start(interval_, this);
}

void CPingGfx::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) {
    QWidget::timerEvent(event);
    return;
  }
  int x = step_ * speed_ + kSparkStartX;
  ++step_;
  x = std::min(x, kSparkEndX);
  // At the remote computer the spark blinks while the reply is late.
  ComposeFrame(x, x < kSparkEndX || (step_ & 1) != 0, false);
}

void CPingGfx::EndEcho(bool succeeded) {
  EnsureBuffers();
  timer_.stop();
  result_ = succeeded ? 1 : 0;
  DrawBase(background_);
  if (succeeded) {
    for (int x = step_ * speed_ + kSparkStartX; x < kSparkEndX; x = ++step_ * speed_ + kSparkStartX) {
      ComposeFrame(x, true, true);
      QThread::msleep(kFramePauseMs);
    }
    for (int x = kSparkEndX; x > kSparkStartX; x -= kReturnStep) {
      ComposeFrame(x, true, true);
      QThread::msleep(kFramePauseMs);
    }
  }
  ShowBackground(true);
}

void CPingGfx::ShowResult(bool succeeded) {
  EnsureBuffers();
  result_ = succeeded ? 1 : 0;
  DrawBase(background_);
  ShowBackground(false);
}

void CPingGfx::paintEvent(QPaintEvent*) {
  EnsureBuffers();
  QPainter p(this);
  p.drawPixmap(0, 0, shown_);
}

}  // namespace tralbex
