#include "app/page_parts.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSplitter>

#include "app/report_list.h"
#include "net/text_ids.h"
#include "net/texts.h"

namespace tralbex {

namespace {

// Room for the columns of a report list beside a chart.
constexpr int kResultsMinWidth = 360;

QString Text(unsigned id) { return QString::fromStdString(LoadText(id)); }

}  // namespace

CReportViewSwitch::CReportViewSwitch(QWidget* parent) : QPushButton(Text(text_id::kReportView), parent) {
  setObjectName(QStringLiteral("viewToggle"));
  connect(this, &QPushButton::clicked, this, &CReportViewSwitch::Toggle);
}

void CReportViewSwitch::SetViews(QPlainTextEdit* output, CFListCtrl* list) {
  output_ = output;
  list_ = list;
  reportView_ = false;
  Toggle();
}

void CReportViewSwitch::Toggle() {
  if (!output_ || !list_) return;
  output_->setVisible(reportView_);
  list_->setVisible(!reportView_);
  setText(Text(reportView_ ? text_id::kReportView : text_id::kListView));
  reportView_ = !reportView_;
  if (QWidget* page = window(); page && page->layout()) page->layout()->activate();
  for (QWidget* w = list_->parentWidget(); w; w = w->parentWidget()) {
    if (w->layout()) w->layout()->activate();
  }
}

PrintSource CReportViewSwitch::Source() const {
  PrintSource source;
  if (reportView_) {
    source.list = list_;
  } else {
    source.text = output_;
  }
  return source;
}

QSplitter* ResultsBesideChart(QWidget* page, QPlainTextEdit* output, CFListCtrl* list, QWidget* chart) {
  auto* results = new QWidget;
  auto* stack = new QVBoxLayout(results);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(output, 1);
  stack->addWidget(list, 1);
  auto* splitter = new QSplitter(Qt::Horizontal, page);
  splitter->setObjectName(QStringLiteral("resultsSplitter"));
  splitter->addWidget(results);
  splitter->addWidget(chart);
  results->setMinimumWidth(kResultsMinWidth);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({1, 1});  // halves to begin with, whatever the list's columns ask for
  splitter->setChildrenCollapsible(false);
  return splitter;
}

QSpinBox* MakeNumberField(QWidget* parent, const char* name, int minimum, int maximum) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(minimum, maximum);
  spin->setAccelerated(true);
  return spin;
}

QGridLayout* LabelledFields(QWidget* parent, std::initializer_list<std::pair<const char*, QWidget*>> fields) {
  auto* grid = new QGridLayout;
  int column = 0;
  for (auto [label, field] : fields) {
    auto* l = new QLabel(QString::fromLatin1(label), parent);
    l->setBuddy(field);
    grid->addWidget(l, 0, column);
    grid->addWidget(field, 1, column);
    ++column;
  }
  return grid;
}

}  // namespace tralbex
