#include "icmp/ui/round_trip_chart.h"

#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>

namespace tralbex {

namespace {

// Echoes the horizontal axis shows at least, so the first few do not fill the width.
constexpr unsigned kMinEchoSpan = 10;
// Where the lost marks stand, as a share of the time axis.
constexpr double kLostMarkHeight = 0.96;

}  // namespace

CRoundTripChart::CRoundTripChart(QWidget* parent) : CThemedChartView(new QChart, parent) {
  setObjectName(QStringLiteral("roundTripChart"));
  QChart* c = chart();
  c->setTitle(QStringLiteral("Round trip of each echo"));
  c->setMargins(QMargins(4, 4, 4, 4));
  c->legend()->setAlignment(Qt::AlignBottom);
  line_ = new QLineSeries(c);
  line_->setName(QStringLiteral("Round trip (ms)"));
  dots_ = new QScatterSeries(c);
  dots_->setMarkerSize(5);
  lostMarks_ = new QScatterSeries(c);
  lostMarks_->setName(QStringLiteral("Lost"));
  lostMarks_->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
  lostMarks_->setMarkerSize(11);
  c->addSeries(line_);
  c->addSeries(dots_);
  c->addSeries(lostMarks_);
  // The dots only show an answered echo that stands alone between lost ones; the line names them.
  for (QLegendMarker* marker : c->legend()->markers(dots_)) marker->setVisible(false);
  x_ = new QValueAxis(c);
  x_->setTitleText(QStringLiteral("Echo"));
  x_->setLabelFormat(QStringLiteral("%d"));
  x_->setTickType(QValueAxis::TicksDynamic);
  y_ = new QValueAxis(c);
  y_->setTitleText(QStringLiteral("ms"));
  c->addAxis(x_, Qt::AlignBottom);
  c->addAxis(y_, Qt::AlignLeft);
  for (QXYSeries* s : {static_cast<QXYSeries*>(line_), static_cast<QXYSeries*>(dots_),
                       static_cast<QXYSeries*>(lostMarks_)}) {
    s->attachAxis(x_);
    s->attachAxis(y_);
  }
  setMinimumSize(300, 180);
  FitAxes();
  ApplyPalette();
}

void CRoundTripChart::PaletteApplied(const QPalette& palette) {
  ColourLineWithDots(line_, dots_, ChartSeriesColor(palette));
  const QColor failure = ChartFailureColor(palette);
  lostMarks_->setColor(failure);
  lostMarks_->setBorderColor(failure);
}

void CRoundTripChart::AddEcho(unsigned sequence, bool answered, uint64_t micros) {
  lastEcho_ = std::max(lastEcho_, sequence);
  if (answered) {
    const double ms = static_cast<double>(micros) / 1000.0;
    line_->append(sequence, ms);
    dots_->append(sequence, ms);
    maxMs_ = std::max(maxMs_, ms);
  } else {
    lost_.push_back(sequence);
  }
  FitAxes();
}

void CRoundTripChart::Clear() {
  line_->clear();
  dots_->clear();
  lost_.clear();
  lastEcho_ = 0;
  maxMs_ = 0;
  FitAxes();
}

QList<QPointF> CRoundTripChart::RoundTrips() const { return line_->points(); }

double CRoundTripChart::TopMs() const { return y_->max(); }

double CRoundTripChart::LostMarkMs() const { return y_->max() * kLostMarkHeight; }

// The lost marks sit just under the top edge (on it they would be cut in half), so they move with it;
// a run has few of them.
void CRoundTripChart::FitAxes() {
  const double top = NiceAxisTop(maxMs_ * 1.1, 0.1);
  const double span = std::max(lastEcho_, kMinEchoSpan);
  if (span != x_->max()) {
    x_->setRange(0, span);
    // Whole echo numbers on round steps: 0, 10, 20 ... rather than five even cuts of the span.
    x_->setTickAnchor(0);
    x_->setTickInterval(std::max(1.0, NiceAxisTop(span / 6.0, 1)));
  }
  if (top != y_->max() || y_->min() != 0) {
    y_->setRange(0, top);
    y_->setLabelFormat(top < 10 ? QStringLiteral("%.2f") : QStringLiteral("%.0f"));
    y_->setTickCount(6);
    QList<QPointF> marks;
    for (unsigned echo : lost_) marks.append(QPointF(echo, LostMarkMs()));
    lostMarks_->replace(marks);
  } else if (lostMarks_->count() < static_cast<int>(lost_.size())) {
    lostMarks_->append(lost_.back(), LostMarkMs());
  }
}

}  // namespace tralbex
