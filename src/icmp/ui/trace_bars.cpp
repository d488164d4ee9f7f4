#include "icmp/ui/trace_bars.h"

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

CTraceBars::CTraceBars(QWidget* parent) : CThemedChartView(new QChart, parent) {
  setObjectName(QStringLiteral("hopBars"));
  QChart* chart = this->chart();
  chart->setMargins(QMargins(2, 2, 2, 2));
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

  setMinimumHeight(fontMetrics().height() * 8);
  ApplyPalette();
  SetHops({});
}

QSize CTraceBars::sizeHint() const { return {480, fontMetrics().height() * 10}; }

// The chart, its axes and legend follow the palette already; the bars take the series colour, the loss
// marks the failure colour.
void CTraceBars::PaletteApplied(const QPalette& p) {
  lossAxis_->setGridLineVisible(false);
  hopsAxis_->setGridLineVisible(false);
  const QColor bar = ChartSeriesColor(p);
  times_->setColor(bar);
  times_->setBorderColor(bar);
  times_->setLabelColor(p.color(QPalette::WindowText));
  const QColor failure = ChartFailureColor(p);
  loss_->setColor(failure);
  loss_->setBorderColor(failure);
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
  timeAxis_->setRange(0, NiceAxisTop(highest * 1.25, 1));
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
