// File > Save As: what a page shows, kept in a file. A report list is written as CSV (RFC 4180) or as
// JSON (an array of objects keyed by the column titles), an output window as its plain text. The file
// is replaced only once the whole text is written, so a failed save leaves an older file as it was.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QPlainTextEdit;
class QWidget;

namespace tralbex {

class CFListCtrl;
class CToolPage;
struct PrintSource;

enum class SaveFormat { Csv, Json, Text };

// The shown columns of a list (hidden ones, width 0, are left out), in order.
QList<int> ShownColumns(const CFListCtrl& list);
// The list as CSV: title row first, then the rows as shown, CR LF after every line.
QByteArray ReportCsv(const CFListCtrl& list);
// The list as a JSON array of objects keyed by the column titles. A column whose filled cells all hold
// plain numbers ("12", "0.05", "1,234") gives JSON numbers, an empty cell there null; other columns text.
QByteArray ReportJson(const CFListCtrl& list);
// The text an output window shows, one LF after every line.
QByteArray OutputPlainText(const QPlainTextEdit& edit);

// The format a file name asks for by its suffix, else `fallback`.
SaveFormat FormatForPath(const QString& path, SaveFormat fallback);

// Writes the source in `format` to `path`. False with a message for the user in `error`.
bool SaveSourceTo(const PrintSource& source, SaveFormat format, const QString& path, QString* error);

// Asks for a file (the formats the page's source allows) and saves it; a failure is shown in a message
// box owned by `owner`. True when a file was written.
bool SaveWithDialog(CToolPage* page, QWidget* owner);

// Asks the user for a file to write. `filters` like "CSV files (*.csv)"; the chosen one goes to
// `chosenFilter`. Empty result: cancelled. Tests replace the chooser.
using SaveFileChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& suggested,
                                              const QStringList& filters, QString* chosenFilter)>;
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QStringList& filters,
                       QString* chosenFilter);
void SetSaveFileChooser(SaveFileChooser chooser);  // empty: the file dialog

}  // namespace tralbex
