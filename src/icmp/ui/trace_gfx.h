// CTraceGfx: the hop graph of the TraceRoute page. A strip of 26 x 31 cells, left to right: the local
// computer, one cell per hop, the destination. When the route is longer than the strip, the strip
// scrolls: cell 0 keeps the local computer, cell 1 shows a break, the newest hops stay at the right.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <array>
#include <vector>

namespace tralbex {

class CTraceGfx : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCellWidth = 26;
  static constexpr int kCellHeight = 31;
  static constexpr int kPictureCount = 10;
  // Picture indices.
  enum Picture : int {
    kComputer = 0, kComputerMissed = 1, kComputerUnknown = 2, kRouterUnknown = 3, kRouter = 4,
    kRouterSilent = 5, kLineStart = 6, kLineThrough = 7, kLineEnd = 8, kLineBreak = 9, kNone = -1
  };
  // What one cell shows: a line picture with a device picture over it (kNone for either when absent).
  struct Cell {
    int line = kNone;
    int device = kNone;
    bool operator==(const Cell&) const = default;
  };
  // Per-hop state bytes.
  static constexpr uint8_t kHopAnswered = 0, kHopSilent = 1, kHopReached = 2, kHopMissed = 3;

  explicit CTraceGfx(QWidget* parent = nullptr);

  // Back to the idle picture (the local computer, a break, an unknown destination).
  void Reset();
  // A hop starts: a router with a question mark at the end of the line.
  void AddHop();
  // The current hop answered or not.
  void HopResult(bool answered);
  // The trace ended: the last hop becomes the destination, reached or missed.
  void Finish(bool reached);

  // State, for the page and the tests.
  int HopCount() const { return hopCount_; }         // 0 idle, else 1 + completed hops
  int Capacity();                                     // cells after cell 0 that fit: width / 26 - 1
  int Finished() const { return finished_; }         // -1 idle, else the last answered/reached flag
  const std::vector<uint8_t>& HopBytes() const { return hops_; }
  // What cell n shows now (the idle picture while idle).
  Cell CellAt(int n) const;
  static QPixmap PictureImage(int index);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Layout();
  int CurrentCell();
  void ClearCell(int n);
  void DrawCell(int n, int line, int device);
  void DrawIdle();
  void Scroll();
  void Refresh();

  bool laidOut_ = false;
  int capacity_ = 0;
  int hopCount_ = 0;
  int finished_ = -1;
  std::vector<uint8_t> hops_;
  std::vector<Cell> cells_;  // mirrors the off-screen strip
  QPixmap strip_;
};

}  // namespace tralbex
