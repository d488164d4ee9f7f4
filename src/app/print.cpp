#include "app/print.h"

#include "app/report_list.h"
#include "app/tool_page.h"

#include <QPrinter>

namespace tralbex {

PrintStatus PrintSourceTo(QPrinter&, const PrintSource&, const PrintJob&) { return PrintStatus::Done; }
QString PrintStatusText(PrintStatus) { return {}; }
void PrintWithDialog(CToolPage*, QWidget*) {}
PrintStatus PrintPageToPdf(CToolPage*, const QString&) { return PrintStatus::Done; }

}  // namespace tralbex
