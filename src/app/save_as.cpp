#include "app/save_as.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSet>
#include <QTextBlock>

#include "app/report_list.h"
#include "app/tool_page.h"

namespace tralbex {

namespace {

SaveFileChooser& Chooser() {
  static SaveFileChooser chooser;
  return chooser;
}

// Where the last file was saved during this run; the next dialog starts there.
QString& LastDirectory() {
  static QString dir;
  return dir;
}

QString CsvField(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
      !text.contains(QLatin1Char('\r')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

struct FormatInfo {
  SaveFormat format;
  const char* filter;
  const char* suffix;
};
constexpr FormatInfo kFormats[] = {
    {SaveFormat::Csv, "CSV files (*.csv)", "csv"},
    {SaveFormat::Json, "JSON files (*.json)", "json"},
    {SaveFormat::Text, "Text files (*.txt)", "txt"},
};

const FormatInfo& InfoOf(SaveFormat format) {
  for (const FormatInfo& info : kFormats)
    if (info.format == format) return info;
  return kFormats[0];
}

}  // namespace

QList<int> ShownColumns(const CFListCtrl& list) {
  QList<int> columns;
  for (int c = 0; c < list.ColumnCount(); ++c)
    if (!list.header()->isSectionHidden(c) && list.header()->sectionSize(c) > 0) columns << c;
  return columns;
}

QByteArray ReportCsv(const CFListCtrl& list) {
  const QList<int> columns = ShownColumns(list);
  QString out;
  auto line = [&](auto cellText) {
    QStringList fields;
    for (int c : columns) fields << CsvField(cellText(c));
    out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  };
  line([&](int c) { return list.ColumnTitle(c); });
  for (int r = 0; r < list.topLevelItemCount(); ++r) {
    const QTreeWidgetItem* item = list.topLevelItem(r);
    line([item](int c) { return item->text(c); });
  }
  return out.toUtf8();
}

QByteArray ReportJson(const CFListCtrl& list) {
  const QList<int> columns = ShownColumns(list);
  // Keys are the titles; an empty or repeated title gets a number so no value is lost.
  QStringList keys;
  QSet<QString> used;
  for (int c : columns) {
    QString key = list.ColumnTitle(c).trimmed();
    if (key.isEmpty()) key = QStringLiteral("column %1").arg(c + 1);
    QString unique = key;
    for (int n = 2; used.contains(unique); ++n) unique = QStringLiteral("%1 (%2)").arg(key).arg(n);
    used.insert(unique);
    keys << unique;
  }
  // A column holds numbers when each filled cell is a plain number (units stay text: "12 ms").
  QList<bool> numeric;
  for (int c : columns) {
    bool all = true, any = false;
    for (int r = 0; r < list.topLevelItemCount() && all; ++r) {
      const QString cell = list.topLevelItem(r)->text(c);
      if (cell.trimmed().isEmpty()) continue;
      any = true;
      all = ReportCellNumber(cell, false).has_value();
    }
    numeric << (all && any);
  }
  QJsonArray rows;
  for (int r = 0; r < list.topLevelItemCount(); ++r) {
    const QTreeWidgetItem* item = list.topLevelItem(r);
    QJsonObject row;
    for (qsizetype i = 0; i < columns.size(); ++i) {
      const QString cell = item->text(columns[i]);
      if (!numeric[i]) {
        row.insert(keys[i], cell);
      } else if (auto value = ReportCellNumber(cell, false)) {
        row.insert(keys[i], *value);
      } else {
        row.insert(keys[i], QJsonValue::Null);
      }
    }
    rows.append(row);
  }
  return QJsonDocument(rows).toJson(QJsonDocument::Indented);
}

QByteArray OutputPlainText(const QPlainTextEdit& edit) {
  QString out;
  const QTextDocument* doc = edit.document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    // The empty block after a final line end is no line of its own.
    if (!block.next().isValid() && block.text().isEmpty()) break;
    out += block.text() + QLatin1Char('\n');
  }
  return out.toUtf8();
}

SaveFormat FormatForPath(const QString& path, SaveFormat fallback) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  for (const FormatInfo& info : kFormats)
    if (suffix == QLatin1String(info.suffix)) return info.format;
  return fallback;
}

bool SaveSourceTo(const PrintSource& source, SaveFormat format, const QString& path, QString* error) {
  QByteArray data;
  if (source.list && format == SaveFormat::Csv) {
    data = ReportCsv(*source.list);
  } else if (source.list && format == SaveFormat::Json) {
    data = ReportJson(*source.list);
  } else if (source.text && format == SaveFormat::Text) {
    data = OutputPlainText(*source.text);
  } else {
    if (error) *error = QObject::tr("This page has nothing to save in that format.");
    return false;
  }
  // QSaveFile writes beside the target and renames at the end: a failure leaves the old file intact.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = QObject::tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    return false;
  }
  if (file.write(data) != data.size() || !file.commit()) {
    if (error) *error = QObject::tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
    file.cancelWriting();
    return false;
  }
  return true;
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QStringList& filters,
                       QString* chosenFilter) {
  if (Chooser()) return Chooser()(parent, caption, suggested, filters, chosenFilter);
  QString filter = filters.value(0);
  QString path = QFileDialog::getSaveFileName(parent, caption, suggested, filters.join(QStringLiteral(";;")), &filter);
  if (chosenFilter) *chosenFilter = filter;
  return path;
}

void SetSaveFileChooser(SaveFileChooser chooser) { Chooser() = std::move(chooser); }

bool SaveWithDialog(CToolPage* page, QWidget* owner) {
  if (!page) return false;
  const PrintSource source = page->GetPrintSource();
  if (!source.list && !source.text) return false;
  QList<SaveFormat> formats;
  if (source.list) formats = {SaveFormat::Csv, SaveFormat::Json};
  else formats = {SaveFormat::Text};
  QStringList filters;
  for (SaveFormat f : formats) filters << QObject::tr(InfoOf(f).filter);

  QString dir = LastDirectory().isEmpty() ? QDir::homePath() : LastDirectory();
  QString base = page->TabTitle().toLower().remove(QLatin1Char(' '));
  QString suggested = QDir(dir).filePath(base + QLatin1Char('.') + QLatin1String(InfoOf(formats[0]).suffix));
  QString chosenFilter = filters[0];
  QString path = ChooseSaveFile(owner, QObject::tr("Save As"), suggested, filters, &chosenFilter);
  if (path.isEmpty()) return false;

  SaveFormat format = formats[0];
  for (qsizetype i = 0; i < filters.size(); ++i)
    if (filters[i] == chosenFilter) format = formats[i];
  // A typed suffix of an offered format wins over the filter; no suffix gets the filter's.
  const SaveFormat bySuffix = FormatForPath(path, format);
  if (formats.contains(bySuffix)) format = bySuffix;
  if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + QLatin1String(InfoOf(format).suffix);

  QString error;
  if (!SaveSourceTo(source, format, path, &error)) {
    QMessageBox::warning(owner, QApplication::applicationDisplayName(), error);
    return false;
  }
  LastDirectory() = QFileInfo(path).absolutePath();
  return true;
}

}  // namespace tralbex
