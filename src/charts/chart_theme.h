// The one look of the suite's charts: Qt Charts drawn in the colours of the widget's palette, so a
// chart reads like the widgets around it in a light or a dark palette, instead of the library's own
// black on white.
#pragma once

#include <QColor>
#include <QPalette>
#include <QtCharts/QChartView>

class QChart;
class QLineSeries;
class QScatterSeries;

namespace tralbex {

// Background, plot area, title, legend, axis labels, axis lines and grid lines of `chart` (and of
// every axis it has now) from `palette`.
void ApplyChartPalette(QChart* chart, const QPalette& palette);

// The colour of a chart's main series: the palette's highlight (brightened on a dark base).
QColor ChartSeriesColor(const QPalette& palette);
// The colour of failures (lost echoes, failed packets): a red that stands out on the palette's base,
// darker on a light base, lighter on a dark one.
QColor ChartFailureColor(const QPalette& palette);

// Colours a line and the dots on its points alike: a two-pixel line at any screen scale.
void ColourLineWithDots(QLineSeries* line, QScatterSeries* dots, const QColor& colour);

// A round top for a value axis: 1, 2 or 5 times a power of ten, at least `value` (`fallback` for 0
// and below).
double NiceAxisTop(double value, double fallback);

// A chart view that keeps its chart in its palette: on a palette or style change it applies the
// palette again and calls PaletteApplied so the subclass can recolour its series.
class CThemedChartView : public QChartView {
  Q_OBJECT

 public:
  explicit CThemedChartView(QChart* chart, QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;
  // Series colours; the base class has already recoloured the chart and its axes.
  virtual void PaletteApplied(const QPalette&) {}
  // Applies the current palette now (a subclass calls it once its series and axes exist).
  void ApplyPalette();
};

}  // namespace tralbex
