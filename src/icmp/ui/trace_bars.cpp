#include "icmp/ui/trace_bars.h"

#include <QEvent>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>

namespace tralbex {

namespace {

// A round upper bound for the time axis: 1, 2 or 5 times a power of ten, at least `value`.
double NiceCeiling(double value) {
  if (value <= 0) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (step * power >= value) return step * power;
  return 10 * power;
}

}  // namespace

CTraceBars::CTraceBars(QWidget* parent) : QChartView(parent) {
  setObjectName(QStringLiteral("hopBars"));
  auto* chart = new QChart;
  chart->setMargins(QMargins(2, 2, 2, 2));
  chart->setBackgroundRoundness(0);
  chart->legend()->setAlignment(Qt::AlignRight);

  times_ = new QBarSet(tr("Avg ms"));
  bars_ = new QBarSeries(chart);
  bars_->append(times_);
  bars_->setLabelsVisible(true);
  bars_->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
  bars_->setLabelsPrecision(3);
  chart->addSeries(bars_);

  loss_ = new QScatterSeries(chart);
  loss_->setName(tr("Loss %"));
  loss_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
  chart->addSeries(loss_);

  hopsAxis_ = new QBarCategoryAxis(chart);
  hopsAxis_->setTitleText(tr("Hop"));
  timeAxis_ = new QValueAxis(chart);
  timeAxis_->setTitleText(tr("ms"));
  timeAxis_->setLabelFormat(QStringLiteral("%g"));
  timeAxis_->setTickCount(3);
  lossAxis_ = new QValueAxis(chart);
  lossAxis_->setTitleText(tr("loss %"));
  // A little above 100 so that a mark at 100 % is not cut in half by the plot's edge.
  lossAxis_->setRange(0, 112);
  lossAxis_->setTickType(QValueAxis::TicksDynamic);
  lossAxis_->setTickAnchor(0);
  lossAxis_->setTickInterval(50);
  lossAxis_->setLabelFormat(QStringLiteral("%d"));
  chart->addAxis(hopsAxis_, Qt::AlignBottom);
  chart->addAxis(timeAxis_, Qt::AlignLeft);
  chart->addAxis(lossAxis_, Qt::AlignRight);
  bars_->attachAxis(hopsAxis_);
  bars_->attachAxis(timeAxis_);
  // Scatter points on a category axis sit at the categories' indices 0, 1, 2 ...: hop - 1.
  loss_->attachAxis(hopsAxis_);
  loss_->attachAxis(lossAxis_);

  setChart(chart);
  setRenderHint(QPainter::Antialiasing);
  setMinimumHeight(fontMetrics().height() * 8);
  ApplyPalette();
  SetHops({});
}

QSize CTraceBars::sizeHint() const { return {480, fontMetrics().height() * 10}; }

void CTraceBars::changeEvent(QEvent* event) {
  QChartView::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) ApplyPalette();
}

// The chart draws its own background and text: they follow the widget's palette, so the chart reads
// in a dark palette as well as in a light one.
void CTraceBars::ApplyPalette() {
  const QPalette p = palette();
  QChart* c = chart();
  c->setBackgroundBrush(p.brush(QPalette::Base));
  c->setBackgroundPen(QPen(p.color(QPalette::Mid)));
  c->setTitleBrush(p.brush(QPalette::Text));
  c->legend()->setLabelColor(p.color(QPalette::Text));
  setBackgroundBrush(p.brush(QPalette::Window));
  for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(hopsAxis_), static_cast<QAbstractAxis*>(timeAxis_),
                              static_cast<QAbstractAxis*>(lossAxis_)}) {
    axis->setLabelsColor(p.color(QPalette::Text));
    axis->setTitleBrush(p.brush(QPalette::Text));
    axis->setLinePenColor(p.color(QPalette::Mid));
    axis->setGridLineColor(p.color(QPalette::Midlight));
  }
  lossAxis_->setGridLineVisible(false);
  hopsAxis_->setGridLineVisible(false);
  times_->setColor(p.color(QPalette::Highlight));
  times_->setBorderColor(p.color(QPalette::Highlight).darker(130));
  times_->setLabelColor(p.color(QPalette::Text));
  loss_->setColor(p.color(QPalette::Text));
  loss_->setBorderColor(p.color(QPalette::Base));
  loss_->setMarkerSize(std::max(7.0, fontMetrics().height() * 0.55));
}

void CTraceBars::SetHops(const std::vector<TraceHopStats>& hops) {
  QStringList categories;
  QList<qreal> values;
  QList<QPointF> losses;
  double highest = 0;
  for (const TraceHopStats& h : hops) {
    categories.append(QString::number(h.hop));
    const double ms = h.micros.empty() ? 0.0 : h.Times().avgMs;
    // Rounded as the rows show it (FormatMs): hundredths below 10 ms, whole milliseconds above.
    values.append(ms < 9.995 ? std::round(ms * 100.0) / 100.0 : std::round(ms));
    highest = std::max(highest, ms);
    losses.append(QPointF(h.hop - 1, h.LossPercent()));
  }
  times_->remove(0, times_->count());
  hopsAxis_->clear();
  if (categories.isEmpty()) categories.append(QStringLiteral(" "));  // an empty axis, not a bare chart
  hopsAxis_->append(categories);
  times_->append(values);
  loss_->replace(losses);
  // Room above the highest bar for its label.
  timeAxis_->setRange(0, NiceCeiling(highest * 1.25));
}

int CTraceBars::BarCount() const { return times_->count(); }

double CTraceBars::TimeAt(int hop) const {
  return hop >= 1 && hop <= times_->count() ? times_->at(hop - 1) : std::nan("");
}

double CTraceBars::LossAt(int hop) const {
  for (const QPointF& p : loss_->points())
    if (std::lround(p.x()) == hop - 1) return p.y();
  return std::nan("");
}

double CTraceBars::TimeAxisMax() const { return timeAxis_->max(); }

}  // namespace tralbex
