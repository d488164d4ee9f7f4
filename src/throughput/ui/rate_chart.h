// CRateChart: the Throughput page's chart of the per-packet rate against the packet size, drawn with
// Qt Charts in the page's palette like every chart of the suite, extended point by point as packets
// come back.
#pragma once

#include <cstdint>
#include <vector>

#include "charts/chart_theme.h"

class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace tralbex {

class CRateChart : public CThemedChartView {
  Q_OBJECT

 public:
  explicit CRateChart(QWidget* parent = nullptr);

  // Adds one answered packet: `bytes` on the horizontal axis, `bitsPerSecond` on the vertical one.
  void AddPoint(unsigned bytes, uint64_t bitsPerSecond);
  // Removes every point (a new run).
  void Clear();
  int PointCount() const;
  // The vertical axis' unit as its title shows it ("bits/sec", "kilobits/sec" or "megabits/sec").
  QString Unit() const;

 protected:
  void PaletteApplied(const QPalette& palette) override;

 private:
  void Redraw();

  QLineSeries* line_ = nullptr;
  QScatterSeries* dots_ = nullptr;
  QValueAxis* x_ = nullptr;
  QValueAxis* y_ = nullptr;
  std::vector<QPointF> points_;  // bytes, bits per second
};

}  // namespace tralbex
