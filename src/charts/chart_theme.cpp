#include "charts/chart_theme.h"

#include <QEvent>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>

#include <cmath>

namespace tralbex {

namespace {

// Grid lines: a step from the base towards the text, faint enough to stay behind the series.
QColor Blend(const QColor& from, const QColor& to, double amount) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * amount),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * amount),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

bool IsDark(const QPalette& palette) { return palette.color(QPalette::Base).lightness() < 128; }

}  // namespace

QColor ChartSeriesColor(const QPalette& palette) {
  const QColor highlight = palette.color(QPalette::Highlight);
  // A selection colour is made to carry light text; a thin line on a dark base wants it brighter.
  return IsDark(palette) && highlight.lightness() < 150 ? highlight.lighter(140) : highlight;
}

QColor ChartFailureColor(const QPalette& palette) {
  return IsDark(palette) ? QColor(255, 107, 107) : QColor(200, 30, 30);
}

void ApplyChartPalette(QChart* chart, const QPalette& palette) {
  if (!chart) return;
  const QColor window = palette.color(QPalette::Window);
  const QColor base = palette.color(QPalette::Base);
  const QColor text = palette.color(QPalette::Text);
  const QColor windowText = palette.color(QPalette::WindowText);
  chart->setBackgroundBrush(window);
  chart->setBackgroundPen(Qt::NoPen);
  chart->setBackgroundRoundness(0);
  chart->setPlotAreaBackgroundBrush(base);
  chart->setPlotAreaBackgroundPen(QPen(Blend(base, text, 0.45), 1));
  chart->setPlotAreaBackgroundVisible(true);
  chart->setTitleBrush(windowText);
  chart->legend()->setLabelColor(windowText);
  for (QAbstractAxis* axis : chart->axes()) {
    axis->setLabelsColor(windowText);
    axis->setTitleBrush(windowText);
    axis->setLinePenColor(Blend(window, windowText, 0.5));
    axis->setGridLineColor(Blend(base, text, 0.18));
    axis->setMinorGridLineColor(Blend(base, text, 0.08));
  }
}

void ColourLineWithDots(QLineSeries* line, QScatterSeries* dots, const QColor& colour) {
  QPen pen(colour, 2);
  pen.setCosmetic(true);
  line->setPen(pen);
  dots->setColor(colour);
  dots->setBorderColor(colour);
}

double NiceAxisTop(double value, double fallback) {
  if (!(value > 0)) return fallback;
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  // The small allowance keeps an exact 2.0 from becoming 5 through a rounding error.
  for (double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * power >= value * (1 - 1e-9)) return step * power;
  }
  return 10 * power;
}

CThemedChartView::CThemedChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
  setRenderHint(QPainter::Antialiasing);
  // The view's own frame and background would show around the chart in the other palette's colour.
  setFrameShape(QFrame::NoFrame);
  setBackgroundRole(QPalette::Window);
}

void CThemedChartView::ApplyPalette() {
  ApplyChartPalette(chart(), palette());
  PaletteApplied(palette());
}

void CThemedChartView::changeEvent(QEvent* event) {
  QChartView::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) ApplyPalette();
}

}  // namespace tralbex
