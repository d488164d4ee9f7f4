// CRateChart: the Throughput page's chart of the per-packet rate against the packet size, drawn with
// Qt Charts and extended point by point as packets come back.
#pragma once

#include <QtCharts/QChartView>

class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace tralbex {

class CRateChart : public QChartView {
  Q_OBJECT

 public:
  explicit CRateChart(QWidget* parent = nullptr);

  // Adds one answered packet: `bytes` on the horizontal axis, `bitsPerSecond` on the vertical one.
  void AddPoint(unsigned bytes, unsigned bitsPerSecond);
  // Removes every point (a new run).
  void Clear();
  int PointCount() const;

 private:
  void FitAxes();

  QLineSeries* line_ = nullptr;
  QScatterSeries* dots_ = nullptr;
  QValueAxis* x_ = nullptr;
  QValueAxis* y_ = nullptr;
  double maxX_ = 0;
  double maxY_ = 0;
};

}  // namespace tralbex
