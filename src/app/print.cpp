#include "app/print.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/report_list.h"
#include "app/save_as.h"
#include "app/tool_page.h"

namespace tralbex {

namespace {

constexpr qreal kPrintPointSize = 10.0;

// Cuts characters from the end until the text fits the width (no ellipsis: what is printed is the cell).
QString FitText(const QFontMetrics& metrics, QString text, int width) {
  text.truncate(kPrintCellChars);
  while (!text.isEmpty() && metrics.horizontalAdvance(text) > width) text.chop(1);
  return text;
}

// The "Printing" dialog: where the job goes, how far it is, and Cancel.
class PrintingDialog : public QDialog {
 public:
  PrintingDialog(QWidget* owner, const QString& device, const QString& port) : QDialog(owner) {
    setObjectName(QStringLiteral("printingDialog"));
    setWindowTitle(tr("Printing"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Printing"), this);
    title->setAlignment(Qt::AlignCenter);
    auto* where = new QLabel(tr("to %1 on %2").arg(device, port), this);
    where->setAlignment(Qt::AlignCenter);
    progress_ = new QLabel(tr("Spooling..."), this);
    progress_->setObjectName(QStringLiteral("printProgress"));
    progress_->setAlignment(Qt::AlignCenter);
    progress_->setMinimumWidth(progress_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 32);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("printCancel"));
    connect(cancel, &QPushButton::clicked, this, [this] {
      cancelled_ = true;
      close();
    });
    layout->addWidget(title);
    layout->addWidget(where);
    layout->addWidget(progress_);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    show();
    cancel->setFocus();
  }
  bool Step(const QString& text) {
    if (!text.isEmpty()) progress_->setText(text);
    // Keeps the window responsive so Cancel can be pressed while the pages are built.
    QApplication::processEvents();
    return !cancelled_;
  }
  bool Cancelled() const { return cancelled_; }

 private:
  QLabel* progress_;
  bool cancelled_ = false;
};

class PagePrinter {
 public:
  PagePrinter(QPrinter& printer, QPainter& painter, const PrintJob& job) : printer_(printer), painter_(painter), job_(job) {
    QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
    pageWidth_ = paint.width();
    pageHeight_ = paint.height();
  }

  bool Cancelled(const QString& text) { return job_.progress && !job_.progress(text); }

  // Starts a new page (no heading) when `height` more pixels would not fit.
  bool Room(int height, PrintStatus& status) {
    if (y_ + height <= pageHeight_) return true;
    if (!printer_.newPage()) {
      status = PrintStatus::StartPageFailed;
      return false;
    }
    y_ = kPrintMargin;
    return true;
  }

  void Heading() {
    QFont bold = QApplication::font();
    bold.setPointSizeF(kPrintPointSize);
    bold.setBold(true);
    painter_.setFont(bold);
    QFontMetrics metrics(bold, &printer_);
    QString date = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    int dateWidth = metrics.horizontalAdvance(date);
    painter_.drawText(QPoint(pageWidth_ - kPrintMargin - dateWidth, y_ + metrics.ascent()), date);
    painter_.drawText(QPoint(kPrintMargin, y_ + metrics.ascent()),
                      QStringLiteral("Tralbex %1").arg(job_.jobTitle));
    y_ += metrics.height() + kPrintMargin;
  }

  PrintStatus Text(const QPlainTextEdit& edit) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(kPrintPointSize);
    fixed.setBold(false);
    painter_.setFont(fixed);
    QFontMetrics metrics(fixed, &printer_);
    QTextOption option;
    option.setTabStopDistance(kPrintTabStop);
    option.setWrapMode(QTextOption::NoWrap);
    PrintStatus status = PrintStatus::Done;
    unsigned number = 0;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
      // The last block after a final line end is empty and is no line of its own.
      if (!block.next().isValid() && block.text().isEmpty() && number > 0) break;
      ++number;
      if (Cancelled(QStringLiteral("Printing line %1").arg(number))) return PrintStatus::Cancelled;
      if (!Room(metrics.height(), status)) return status;
      QString line = block.text().left(kPrintLineChars);
      painter_.drawText(QRectF(kPrintMargin, y_, pageWidth_ - kPrintMargin, metrics.height()), line, option);
      y_ += metrics.height();
    }
    return status;
  }

  PrintStatus List(const CFListCtrl& list) {
    QFont normal = QApplication::font();
    normal.setPointSizeF(kPrintPointSize);
    QFont bold = normal;
    bold.setBold(true);
    int screenWidth = job_.listScreenWidth > 0 ? job_.listScreenWidth : list.width();
    double scale = screenWidth > 0 ? double(pageWidth_) / screenWidth : 1.0;
    int columns = std::min(list.ColumnCount(), kPrintColumns);
    std::vector<int> widths;
    for (int c = 0; c < columns; ++c) widths.push_back(int(list.header()->sectionSize(c) * scale));

    auto row = [&](const QFont& font, auto cellText) {
      painter_.setFont(font);
      QFontMetrics metrics(font, &printer_);
      int x = kPrintMargin;
      for (int c = 0; c < columns; ++c) {
        QString text = FitText(metrics, cellText(c), widths[c]);
        int flags = (list.ColumnAlignment(c) & Qt::AlignRight) ? Qt::AlignRight : Qt::AlignLeft;
        painter_.drawText(QRect(x, y_, widths[c], metrics.height()), flags | Qt::AlignTop | Qt::TextSingleLine, text);
        x += widths[c] + kPrintMargin;
      }
      y_ += metrics.height();
    };
    PrintStatus status = PrintStatus::Done;
    QFontMetrics boldMetrics(bold, &printer_);
    if (!Room(boldMetrics.height(), status)) return status;
    row(bold, [&](int c) { return list.ColumnTitle(c); });
    QFontMetrics normalMetrics(normal, &printer_);
    for (int r = 0; r < list.ItemCount(); ++r) {
      if (Cancelled(QString())) return PrintStatus::Cancelled;
      if (!Room(normalMetrics.height(), status)) return status;
      // As shown: a sorted list prints in its sorted order.
      row(normal, [&](int c) { return list.topLevelItem(r)->text(c).left(CFListCtrl::kMaxCellText); });
    }
    return status;
  }

 private:
  QPrinter& printer_;
  QPainter& painter_;
  const PrintJob& job_;
  int pageWidth_ = 0;
  int pageHeight_ = 0;
  int y_ = kPrintMargin;
};

}  // namespace

PrintStatus PrintSourceTo(QPrinter& printer, const PrintSource& source, const PrintJob& job) {
  QPainter painter;
  if (!painter.begin(&printer)) return PrintStatus::StartDocFailed;
  PagePrinter pages(printer, painter, job);
  pages.Heading();
  PrintStatus status = PrintStatus::Done;
  if (source.list) status = pages.List(*source.list);
  else if (source.text) status = pages.Text(*source.text);
  if (status == PrintStatus::Cancelled) {
    printer.abort();
    painter.end();
    return status;
  }
  if (!painter.end() && status == PrintStatus::Done) status = PrintStatus::EndDocFailed;
  return status;
}

QString PrintStatusText(PrintStatus status) {
  switch (status) {
    case PrintStatus::StartDocFailed: return QStringLiteral("StartDoc failed");
    case PrintStatus::StartPageFailed: return QStringLiteral("StartPage failed");
    case PrintStatus::EndPageFailed: return QStringLiteral("End page failed");
    case PrintStatus::EndDocFailed: return QStringLiteral("End doc failed");
    case PrintStatus::Done:
    case PrintStatus::Cancelled: break;
  }
  return {};
}

namespace {

std::function<bool()>& PrinterAvailableOverride() {
  static std::function<bool()> available;
  return available;
}

}  // namespace

bool PrinterAvailable() {
  if (PrinterAvailableOverride()) return PrinterAvailableOverride()();
  return !QPrinterInfo::availablePrinterNames().isEmpty();
}

void SetPrinterAvailableForTest(std::function<bool()> available) { PrinterAvailableOverride() = std::move(available); }

PrintStatus PrintToPdfWithDialog(CToolPage* page, QWidget* owner) {
  if (!page || page->GetPrintSource().Empty()) return PrintStatus::Cancelled;
  const QString base = page->TabTitle().toLower().remove(QLatin1Char(' '));
  QString filter = QObject::tr("PDF files (*.pdf)");
  QString path = ChooseSaveFile(owner, QObject::tr("Print to PDF"), QDir::home().filePath(base + QStringLiteral(".pdf")),
                                {filter}, &filter);
  if (path.isEmpty()) return PrintStatus::Cancelled;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
  // Said plainly here: the printer would only report "StartDoc failed" for a file it cannot create.
  const QFileInfo folder(QFileInfo(path).absolutePath());
  if (!folder.isDir() || !folder.isWritable()) {
    QMessageBox::warning(owner, QApplication::applicationDisplayName(),
                         QObject::tr("Cannot write %1: the folder does not exist or is not writable.")
                             .arg(QDir::toNativeSeparators(path)));
    return PrintStatus::StartDocFailed;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setResolution(kPrintResolution);
  printer.setDocName(QStringLiteral("Tralbex %1").arg(QString::fromStdString(page->JobTitle)));
  return PrintWithProgress(page, owner, printer);
}

void PrintWithDialog(CToolPage* page, QWidget* owner) {
  if (!page || page->GetPrintSource().Empty()) return;
  // Without a printer the print dialog has nowhere to send the job: a PDF file is the printout then.
  if (!PrinterAvailable()) {
    PrintToPdfWithDialog(page, owner);
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setResolution(kPrintResolution);
  QPrintDialog dialog(&printer, owner);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
  if (dialog.exec() != QDialog::Accepted) return;
  PrintWithProgress(page, owner, printer);
}

PrintStatus PrintWithProgress(CToolPage* page, QWidget* owner, QPrinter& printer) {
  QString device = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
  QString port = printer.outputFileName().isEmpty() ? QPrinterInfo::printerInfo(device).location() : QString();
  if (port.isEmpty() || port.compare(device, Qt::CaseInsensitive) == 0) port = QStringLiteral("net:");
  QWidget* focus = QApplication::focusWidget();
  QPointer<PrintingDialog> progress = new PrintingDialog(focus ? focus->window() : owner, device, port);
  PrintJob job;
  job.jobTitle = QString::fromStdString(page->JobTitle);
  job.progress = [progress](const QString& text) { return progress && progress->Step(text); };
  PrintStatus status = PrintSourceTo(printer, page->GetPrintSource(), job);
  if (progress) delete progress.data();
  QString message = PrintStatusText(status);
  if (!message.isEmpty()) QMessageBox::warning(owner, QApplication::applicationDisplayName(), message);
  return status;
}

PrintStatus PrintPageToPdf(CToolPage* page, const QString& path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(path);
  printer.setResolution(kPrintResolution);
  PrintJob job;
  job.jobTitle = QString::fromStdString(page->JobTitle);
  return PrintSourceTo(printer, page->GetPrintSource(), job);
}

}  // namespace tralbex
