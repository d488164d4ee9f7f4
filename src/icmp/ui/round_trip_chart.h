// CRoundTripChart: the Ping page's live chart of each echo's round trip, echo by echo, with lost
// echoes marked along the top edge in the failure colour. Drawn with Qt Charts like every chart of the
// suite, in the colours of the page's palette.
#pragma once

#include <QList>
#include <QPointF>

#include <cstdint>
#include <vector>

#include "charts/chart_theme.h"

class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace tralbex {

class CRoundTripChart : public CThemedChartView {
  Q_OBJECT

 public:
  explicit CRoundTripChart(QWidget* parent = nullptr);

  // One echo's outcome: answered with its round trip in µs, or lost (`micros` is then not used).
  void AddEcho(unsigned sequence, bool answered, uint64_t micros);
  // Removes every point (a new run).
  void Clear();

  // What the chart shows: (echo, ms) of each answered echo, and the echoes marked lost.
  QList<QPointF> RoundTrips() const;
  std::vector<unsigned> LostEchoes() const { return lost_; }
  // The vertical axis' top, ms, and the height of the lost marks just under it.
  double TopMs() const;
  double LostMarkMs() const;
  // The series of the lost marks (for tests: its points and colour).
  QScatterSeries* LostMarks() const { return lostMarks_; }

 protected:
  void PaletteApplied(const QPalette& palette) override;

 private:
  void FitAxes();

  QLineSeries* line_ = nullptr;
  QScatterSeries* dots_ = nullptr;
  QScatterSeries* lostMarks_ = nullptr;
  QValueAxis* x_ = nullptr;
  QValueAxis* y_ = nullptr;
  std::vector<unsigned> lost_;
  unsigned lastEcho_ = 0;
  double maxMs_ = 0;
};

}  // namespace tralbex
