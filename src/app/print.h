// Printing a page's output: the text window line by line in a fixed font, or the report list with
// scaled columns and a bold header row. The heading (date and "Tralbex <job title>") is on the first
// page only.
#pragma once

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace tralbex {

class CToolPage;
struct PrintSource;

// Layout in printer pixels. Jobs are laid out at kPrintResolution dots per inch, the resolution the
// pixel measures were made for; the printer scales to its own.
inline constexpr int kPrintResolution = 300;
inline constexpr int kPrintMargin = 10;     // top and left margin, heading gap, column gap
inline constexpr int kPrintTabStop = 32;    // tab stops from the left margin
inline constexpr int kPrintLineChars = 512; // characters of an output line printed
inline constexpr int kPrintCellChars = 256; // characters of a report cell printed
inline constexpr int kPrintColumns = 7;     // report columns printed (0 .. 6)

enum class PrintStatus { Done, Cancelled, StartDocFailed, StartPageFailed, EndPageFailed, EndDocFailed };

// Progress and cancel of a print job: `progress` gets each "Printing line %u" text and returns false
// to cancel.
struct PrintJob {
  QString jobTitle;
  std::function<bool(const QString&)> progress;
  int listScreenWidth = 0;  // width of the list window on screen (0: taken from the list)
};

// Prints a source on an already set-up printer.
PrintStatus PrintSourceTo(QPrinter& printer, const PrintSource& source, const PrintJob& job);

// The text of a failure, as the message box shows it (empty for Done and Cancelled).
QString PrintStatusText(PrintStatus status);

// Asks for a printer and prints the page's print source, with the "Printing" dialog and its Cancel.
// With no printer installed it prints to a PDF file instead (PrintToPdfWithDialog).
void PrintWithDialog(CToolPage* page, QWidget* owner);

// Asks for a PDF file (the Save As file chooser) and prints the page's print source into it, with the
// "Printing" dialog. Returns what happened (Cancelled when no file was chosen).
PrintStatus PrintToPdfWithDialog(CToolPage* page, QWidget* owner);

// Whether any printer is installed; tests replace the answer (empty function: ask the print system).
bool PrinterAvailable();
void SetPrinterAvailableForTest(std::function<bool()> available);

// Prints the page's print source on a printer that is already chosen, with the "Printing" dialog; a
// failure is shown in a message box owned by `owner`. Returns what happened.
PrintStatus PrintWithProgress(CToolPage* page, QWidget* owner, QPrinter& printer);

// Prints the page's print source to a PDF file (tests, and a print-to-file for users).
PrintStatus PrintPageToPdf(CToolPage* page, const QString& path);

}  // namespace tralbex
