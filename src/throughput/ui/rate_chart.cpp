#include "throughput/ui/rate_chart.h"

#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>


namespace tralbex {

namespace {

// The unit of the rates RateText would use for the largest one, and its size in bits per second.
std::pair<const char*, double> UnitFor(double maxBits) {
  if (maxBits >= 1e6) return {"megabits/sec", 1e6};
  if (maxBits >= 1e3) return {"kilobits/sec", 1e3};
  return {"bits/sec", 1};
}

}  // namespace

CRateChart::CRateChart(QWidget* parent) : CThemedChartView(new QChart, parent) {
  setObjectName(QStringLiteral("rateChart"));
  QChart* chart = this->chart();
  chart->setTitle(QStringLiteral("Throughput by packet size"));
  chart->legend()->hide();
  chart->setMargins(QMargins(4, 4, 4, 4));
  line_ = new QLineSeries(chart);
  dots_ = new QScatterSeries(chart);
  dots_->setMarkerSize(7);
  chart->addSeries(line_);
  chart->addSeries(dots_);
  x_ = new QValueAxis(chart);
  x_->setTitleText(QStringLiteral("Packet size (bytes)"));
  x_->setLabelFormat(QStringLiteral("%d"));
  y_ = new QValueAxis(chart);
  y_->setLabelFormat(QStringLiteral("%g"));
  chart->addAxis(x_, Qt::AlignBottom);
  chart->addAxis(y_, Qt::AlignLeft);
  for (QXYSeries* s : {static_cast<QXYSeries*>(line_), static_cast<QXYSeries*>(dots_)}) {
    s->attachAxis(x_);
    s->attachAxis(y_);
  }
  setMinimumSize(320, 200);
  Redraw();
  ApplyPalette();
}

void CRateChart::PaletteApplied(const QPalette& palette) {
  ColourLineWithDots(line_, dots_, ChartSeriesColor(palette));
}

void CRateChart::AddPoint(unsigned bytes, uint64_t bitsPerSecond) {
  points_.emplace_back(bytes, static_cast<double>(bitsPerSecond));
  Redraw();
}

void CRateChart::Clear() {
  points_.clear();
  Redraw();
}

int CRateChart::PointCount() const { return static_cast<int>(points_.size()); }

QString CRateChart::Unit() const { return y_->titleText(); }

// At most 100 points: the series are simply rebuilt in the unit the largest rate calls for.
void CRateChart::Redraw() {
  double maxX = 0, maxY = 0;
  for (const QPointF& p : points_) {
    maxX = std::max(maxX, p.x());
    maxY = std::max(maxY, p.y());
  }
  const auto [unit, scale] = UnitFor(maxY);
  QList<QPointF> scaled;
  scaled.reserve(static_cast<qsizetype>(points_.size()));
  for (const QPointF& p : points_) scaled.append(QPointF(p.x(), p.y() / scale));
  line_->replace(scaled);
  dots_->replace(scaled);
  y_->setTitleText(QString::fromLatin1(unit));
  x_->setRange(0, NiceAxisTop(maxX, 1000));
  y_->setRange(0, NiceAxisTop(maxY * 1.05 / scale, 100));
  x_->setTickCount(5);
  y_->setTickCount(6);
}

}  // namespace tralbex
