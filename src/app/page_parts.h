// Pieces several pages build alike: the Report View / List View switch between a report list and the
// output text, the results beside a chart, and a row of labelled number fields.
#pragma once

#include <QPushButton>
#include <QString>

#include <initializer_list>
#include <utility>

#include "app/tool_page.h"

class QGridLayout;
class QPlainTextEdit;
class QSpinBox;
class QSplitter;

namespace tralbex {

class CFListCtrl;

// The button that shows either the report list or the output text of a page (object name
// "viewToggle"). Its caption names the view a press switches to.
class CReportViewSwitch : public QPushButton {
  Q_OBJECT

 public:
  explicit CReportViewSwitch(QWidget* parent);

  // The two views it switches between; shows the report list (the view pages open in).
  void SetViews(QPlainTextEdit* output, CFListCtrl* list);
  bool ReportView() const { return reportView_; }
  // Shows the other view and lays the page out for it at once.
  void Toggle();
  // What Print and Save take: the view on show.
  PrintSource Source() const;

 private:
  QPlainTextEdit* output_ = nullptr;
  CFListCtrl* list_ = nullptr;
  bool reportView_ = false;
};

// The output text and the report list in one place (one shown at a time), with `chart` beside them
// in a splitter ("resultsSplitter"); the list keeps room for its columns, the chart takes the rest.
QSplitter* ResultsBesideChart(QWidget* page, QPlainTextEdit* output, CFListCtrl* list, QWidget* chart);

// A number field of a page: `name` as its object name, the range minimum .. maximum.
QSpinBox* MakeNumberField(QWidget* parent, const char* name, int minimum, int maximum = 32767);

// Fields side by side, each under its label (the label's mnemonic goes to the field).
QGridLayout* LabelledFields(QWidget* parent, std::initializer_list<std::pair<const char*, QWidget*>> fields);

}  // namespace tralbex
