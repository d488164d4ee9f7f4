#include "icmp/ui/trace_gfx.h"

#include <QEvent>

#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QSvgRenderer>

#include <algorithm>

// Resources of a static library are registered by hand (outside any namespace).
static void InitTraceGfxResources() { Q_INIT_RESOURCE(trace_gfx); }

namespace tralbex {

namespace {

// The fewest cells the strip works with: the local computer, a break and one hop.
constexpr int kMinCapacity = 2;

}  // namespace

QPixmap CTraceGfx::PictureImage(int index) {
  static std::array<QPixmap, kPictureCount> pictures = [] {
    InitTraceGfxResources();
    std::array<QPixmap, kPictureCount> out;
    for (int i = 0; i < kPictureCount; ++i) {
      QPixmap p(kCellWidth, kCellHeight);
      p.fill(Qt::transparent);
      QPainter painter(&p);
      painter.setRenderHint(QPainter::Antialiasing);
      QSvgRenderer svg(QStringLiteral(":/trace/%1.svg").arg(i));
      svg.render(&painter, QRectF(0, 0, kCellWidth, kCellHeight));
      out[static_cast<std::size_t>(i)] = p;
    }
    return out;
  }();
  if (index < 0 || index >= kPictureCount) return {};
  return pictures[static_cast<std::size_t>(index)];
}

CTraceGfx::CTraceGfx(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("hopGraph"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kCellHeight);
}

QSize CTraceGfx::sizeHint() const { return {kCellWidth * 12, kCellHeight}; }
QSize CTraceGfx::minimumSizeHint() const { return {kCellWidth * (kMinCapacity + 1), kCellHeight}; }

void CTraceGfx::Layout() {
  capacity_ = std::max(width() / kCellWidth - 1, kMinCapacity);
  strip_ = QPixmap(kCellWidth * (capacity_ + 1), kCellHeight);
  strip_.fill(palette().color(QPalette::Button));
  cells_.assign(static_cast<std::size_t>(capacity_ + 1), Cell{});
  laidOut_ = true;
}

int CTraceGfx::Capacity() {
  if (!laidOut_) Layout();
  return capacity_;
}

int CTraceGfx::CurrentCell() { return std::min(hopCount_, Capacity()); }

CTraceGfx::Cell CTraceGfx::CellAt(int n) const {
  if (finished_ == -1 && hopCount_ == 0) {
    switch (n) {
      case 0: return {kLineStart, kComputer};
      case 1: return {kLineBreak, kNone};
      case 2: return {kLineEnd, kComputerUnknown};
      default: return {};
    }
  }
  if (n < 0 || n >= static_cast<int>(cells_.size())) return {};
  return cells_[static_cast<std::size_t>(n)];
}

void CTraceGfx::ClearCell(int n) {
  if (n < 0 || n >= static_cast<int>(cells_.size())) return;
  QPainter painter(&strip_);
  painter.fillRect(QRect(kCellWidth * n, 0, kCellWidth, kCellHeight), palette().color(QPalette::Button));
  cells_[static_cast<std::size_t>(n)] = Cell{};
}

void CTraceGfx::DrawCell(int n, int line, int device) {
  if (n < 0 || n >= static_cast<int>(cells_.size())) return;
  QPainter painter(&strip_);
  if (line != kNone) painter.drawPixmap(kCellWidth * n, 0, PictureImage(line));
  if (device != kNone) painter.drawPixmap(kCellWidth * n, 0, PictureImage(device));
  Cell& cell = cells_[static_cast<std::size_t>(n)];
  if (line != kNone) cell.line = line;
  if (device != kNone) cell.device = device;
}

void CTraceGfx::DrawIdle() {
  strip_.fill(palette().color(QPalette::Button));
  std::fill(cells_.begin(), cells_.end(), Cell{});
  DrawCell(0, kLineStart, kComputer);
  DrawCell(1, kLineBreak, kNone);
  DrawCell(2, kLineEnd, kComputerUnknown);
}

void CTraceGfx::Reset() {
  if (!laidOut_) Layout();
  if (finished_ != -1 || hopCount_ != 0) {
    finished_ = -1;
    hopCount_ = 0;
    hops_.clear();
  }
  DrawIdle();
  Refresh();
}

void CTraceGfx::Scroll() {
  // Everything from cell 2 on moves one cell left; cell 1 becomes the break.
  const QPixmap old = strip_.copy();
  {
    QPainter painter(&strip_);
    painter.drawPixmap(QPoint(2 * kCellWidth - kCellWidth, 0), old,
                       QRect(2 * kCellWidth, 0, old.width() - 2 * kCellWidth, kCellHeight));
  }
  std::rotate(cells_.begin() + 1, cells_.begin() + 2, cells_.end());
  ClearCell(1);
  DrawCell(1, kLineBreak, kNone);
  ClearCell(capacity_);
}

void CTraceGfx::AddHop() {
  if (!laidOut_) Layout();
  int cell;
  if (hopCount_ == 0) {
    Reset();
    strip_.fill(palette().color(QPalette::Button));
    std::fill(cells_.begin(), cells_.end(), Cell{});
    DrawCell(0, kLineStart, kComputer);
    ClearCell(1);
    ClearCell(2);
    hopCount_ = 1;
    finished_ = 0;
    cell = 1;
  } else {
    if (hopCount_ > capacity_) Scroll();
    cell = CurrentCell();
    // The hop before the new one is passed now: the line goes on through it.
    const std::size_t previous = static_cast<std::size_t>(hopCount_ - 2);
    const bool silent = previous < hops_.size() && hops_[previous] == kHopSilent;
    ClearCell(cell - 1);
    DrawCell(cell - 1, kLineThrough, silent ? kRouterSilent : kRouter);
  }
  ClearCell(cell);
  DrawCell(cell, kLineEnd, kRouterUnknown);
  Refresh();
}

void CTraceGfx::HopResult(bool answered) {
  if (hopCount_ == 0) return;  // no hop started
  finished_ = answered ? 1 : 0;
  const int cell = CurrentCell();
  ClearCell(cell);
  DrawCell(cell, kLineEnd, answered ? kRouter : kRouterSilent);
  const std::size_t hop = static_cast<std::size_t>(hopCount_ - 1);
  if (hops_.size() <= hop) hops_.resize(hop + 1, kHopAnswered);
  hops_[hop] = answered ? kHopAnswered : kHopSilent;
  ++hopCount_;
  Refresh();
}

void CTraceGfx::Finish(bool reached) {
  if (hopCount_ == 0) return;
  const int last = hopCount_ - 1;
  finished_ = reached ? 1 : 0;
  if (last == 0) {
    Refresh();
    return;
  }
  const std::size_t hop = static_cast<std::size_t>(last - 1);
  if (hops_.size() <= hop) hops_.resize(hop + 1, kHopAnswered);
  hops_[hop] = reached ? kHopReached : kHopMissed;
  const int cell = std::min(last, Capacity());
  ClearCell(cell);
  DrawCell(cell, kLineEnd, reached ? kComputer : kComputerMissed);
  Refresh();
}

void CTraceGfx::Refresh() {
  if (isVisible()) update();
}

void CTraceGfx::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // While idle the strip follows the width; a trace picture keeps its cells until the next reset.
  if (hopCount_ == 0 && finished_ == -1) {
    laidOut_ = false;
    Layout();
    DrawIdle();
  }
}

// The strip is kept as a picture: a new palette (a dark one, say) paints its cells again on the new
// background.
void CTraceGfx::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange || !laidOut_) return;
  const std::vector<Cell> cells = cells_;
  strip_.fill(palette().color(QPalette::Button));
  for (std::size_t n = 0; n < cells.size(); ++n) DrawCell(static_cast<int>(n), cells[n].line, cells[n].device);
  update();
}

void CTraceGfx::paintEvent(QPaintEvent*) {
  if (!laidOut_) {
    Layout();
    DrawIdle();
  }
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Button));
  if (hopCount_ == 0 && finished_ == -1) {
    for (int n = 0; n < 3; ++n) {
      const Cell c = CellAt(n);
      if (c.line != kNone) painter.drawPixmap(kCellWidth * n, 0, PictureImage(c.line));
      if (c.device != kNone) painter.drawPixmap(kCellWidth * n, 0, PictureImage(c.device));
    }
    return;
  }
  painter.drawPixmap(0, 0, strip_);
}

}  // namespace tralbex
