// CTraceBars: the TraceRoute page's bars beside its hop strip, one per hop: the hop's average round trip
// as a bar (milliseconds, left axis) and its loss as a mark in the failure colour (percent, right axis).
// Drawn with Qt Charts in the suite's one chart look (charts/chart_theme.h).
#pragma once

#include <vector>

#include "charts/chart_theme.h"
#include "icmp/trace_stats.h"

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QScatterSeries;
class QValueAxis;

namespace tralbex {

class CTraceBars : public CThemedChartView {
  Q_OBJECT

 public:
  explicit CTraceBars(QWidget* parent = nullptr);

  // Shows these hops (hop 1 first), replacing what was shown; an empty list clears the chart.
  void SetHops(const std::vector<TraceHopStats>& hops);

  // What the chart shows, read back from its series: the number of bars, and per hop (1-based) the
  // bar's milliseconds (0 for a hop that never answered) and the loss mark's percent.
  int BarCount() const;
  double TimeAt(int hop) const;
  double LossAt(int hop) const;
  double TimeAxisMax() const;

  QSize sizeHint() const override;

 protected:
  void PaletteApplied(const QPalette& palette) override;

 private:

  QBarSeries* bars_ = nullptr;
  QBarSet* times_ = nullptr;
  QScatterSeries* loss_ = nullptr;
  QBarCategoryAxis* hopsAxis_ = nullptr;
  QValueAxis* timeAxis_ = nullptr;
  QValueAxis* lossAxis_ = nullptr;
};

}  // namespace tralbex
