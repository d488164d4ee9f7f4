#include "throughput/ui/rate_chart.h"

#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <cmath>

namespace tralbex {

namespace {

// The vertical axis shows kilobits per second, the unit most rates of a LAN echo fall into.
constexpr double kKilo = 1000.0;

// A round upper bound for an axis: 1, 2 or 5 times a power of ten, at least `value`.
double NiceCeiling(double value) {
  if (value <= 0) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * power >= value) return step * power;
  }
  return 10 * power;
}

}  // namespace

CRateChart::CRateChart(QWidget* parent) : QChartView(parent) {
  setObjectName(QStringLiteral("rateChart"));
  auto* chart = new QChart;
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
  y_->setTitleText(QStringLiteral("kilobits/sec"));
  y_->setLabelFormat(QStringLiteral("%g"));
  chart->addAxis(x_, Qt::AlignBottom);
  chart->addAxis(y_, Qt::AlignLeft);
  for (QXYSeries* s : {static_cast<QXYSeries*>(line_), static_cast<QXYSeries*>(dots_)}) {
    s->attachAxis(x_);
    s->attachAxis(y_);
  }
  dots_->setColor(line_->color());
  setChart(chart);
  setRenderHint(QPainter::Antialiasing);
  setMinimumSize(260, 200);
  FitAxes();
}

void CRateChart::AddPoint(unsigned bytes, unsigned bitsPerSecond) {
  const QPointF p(bytes, bitsPerSecond / kKilo);
  line_->append(p);
  dots_->append(p);
  maxX_ = std::max(maxX_, p.x());
  maxY_ = std::max(maxY_, p.y());
  FitAxes();
}

void CRateChart::Clear() {
  line_->clear();
  dots_->clear();
  maxX_ = maxY_ = 0;
  FitAxes();
}

int CRateChart::PointCount() const { return static_cast<int>(line_->count()); }

void CRateChart::FitAxes() {
  x_->setRange(0, NiceCeiling(maxX_ > 0 ? maxX_ : 1000));
  y_->setRange(0, NiceCeiling(maxY_ > 0 ? maxY_ * 1.05 : 100));
  x_->setTickCount(6);
  y_->setTickCount(6);
}

}  // namespace tralbex
