// CFListCtrl: the report list of the tool pages. Rows are highlighted across every column when selected,
// cell text keeps a 4-pixel inset from the column's edges, and a double-click on a row opens a new mail
// to the text of its column 1. A click on a column title sorts the rows by that column (again: the other
// way round); the context menu copies rows and hands a row's address to the Ping, TraceRoute, Lookup and
// Whois pages.
#pragma once

#include <QIcon>
#include <QList>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <optional>
#include <vector>

class QMenu;

namespace tralbex {

// The value of a cell that holds a number: "12", "-3", "0.05", "1,234" (grouped by commas), optionally
// followed by a unit ("12 ms", "12ms", "5%", "3 KB/s") when `withUnit`. Empty when the cell holds no number.
std::optional<double> ReportCellNumber(const QString& text, bool withUnit);
// A dotted-quad IPv4 address ("10.0.0.1") as a number; empty when the text is none.
std::optional<quint32> ReportCellIpv4(const QString& text);
// Sort order of two cells: numbers by value, then IPv4 addresses by value, then text case-insensitively;
// empty cells after everything. Negative, 0 or positive.
int CompareReportCells(const QString& a, const QString& b);
// The address a row names for the Ping/Trace/Lookup/Whois commands: a cell that is an IPv4 address, else
// a cell that is a host name, else an IPv4 address inside a cell's text. Empty when there is none.
QString AddressOfCells(const QStringList& cells);

class CFListCtrl : public QTreeWidget {
  Q_OBJECT

 public:
  // Inset of cell text from the column's left or right edge, and the room an image takes in column 0.
  static constexpr int kCellInset = 4;
  static constexpr int kImageRoom = 16;
  // Cells read for drawing, copying and printing hold at most this many characters.
  static constexpr int kMaxCellText = 511;
  // Copy takes columns 0 .. kCopyColumns - 1.
  static constexpr int kCopyColumns = 15;

  explicit CFListCtrl(QWidget* parent = nullptr);

  // Columns. Alignment is Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter; width in pixels (-1: fit the
  // title; a width narrower than the title is widened to it; 0 hides the column). Returns the index of
  // the new column, or -1.
  int InsertColumn(int index, const QString& title, Qt::Alignment alignment = Qt::AlignLeft, int width = -1);
  bool DeleteColumn(int index);
  int ColumnCount() const { return columns_; }
  Qt::Alignment ColumnAlignment(int column) const;
  QString ColumnTitle(int column) const;

  // Rows (the pages' ordinary item operations). Row numbers here are the page's own: the order in which
  // the page put the rows in, whatever order a click on a column title shows them in.
  int InsertItem(int row, const QString& text, int image = -1);  // row -1 or past the end: append
  bool SetItemText(int row, int column, const QString& text);
  QString ItemText(int row, int column) const;
  void SetItemImage(int row, int image);
  int ItemCount() const { return topLevelItemCount(); }
  void DeleteAllItems() { clear(); }
  void SelectRow(int row, bool selected = true);
  int SelectedCount() const;

  // The list's small images; a row's image is drawn in column 0 when the list has any.
  void SetSmallImages(const QList<QIcon>& images) { images_ = images; viewport()->update(); }
  const QList<QIcon>& SmallImages() const { return images_; }

  // The selected rows as text under a line of the column titles: one CR LF line per row, each cell of
  // columns 0 .. 14 (empty ones too) followed by a tab. Empty when no row is selected.
  QString SelectedRowsText() const;

  // Text colour of an unselected row: black, or the palette's text colour on a dark theme.
  QColor NormalTextColor() const;

  // The column whose text a double-click mails to (1 unless set); -1 for a list that holds no address,
  // where a double-click opens nothing.
  void SetMailColumn(int column) { mailColumn_ = column; }
  int MailColumn() const { return mailColumn_; }

  // Sorting by a click on a column title (on unless a page sorts its list by its own rules). Rows added
  // or changed later take their place once control returns to the event loop; the page's row numbers
  // stay as they were, so a page may go on updating row N (a hop, an echo) while the list is sorted.
  void SetSortable(bool sortable);
  bool Sortable() const { return sortable_; }
  // Sorts by `column`, ascending or descending; empty cells stay last either way.
  void SortByColumn(int column, Qt::SortOrder order);
  int SortColumn() const { return sortColumn_; }
  Qt::SortOrder SortOrder() const { return sortOrder_; }

  // Every row as text under a line of the column titles, in the form of SelectedRowsText.
  QString AllRowsText() const;
  // The address of the row shown at `row` (AddressOfCells of its cells); empty when it names none.
  QString RowAddress(int row) const;
  // The context menu for the row shown at `row` (-1: none): Copy, Copy all and the address commands. The
  // caller owns it. Commands reach the pages of the sheet this list's page belongs to.
  QMenu* BuildContextMenu(int row);

 signals:
  // Emitted after the mail program was asked to open "mailto:" + the mail column of `row`.
  void mailRequested(int row, const QString& url);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // The title line and the rows (every row, or the selected ones) as tab-separated text.
  QString RowsText(bool selectedOnly) const;
  // The last column that is shown (width above 0) takes the room right of the columns, so the header
  // spans the whole list; the room is given back before the columns change or the list shrinks.
  void FillWidth();
  void Unfill();
  // Sorts again, once the page has filled the row it is adding (a sort is in force).
  void ScheduleResort();
  // The row the page numbers `row`.
  QTreeWidgetItem* PageItem(int row) const;

  int columns_ = 0;
  int filled_ = -1;     // the column widened by FillWidth, or -1
  int fillExtra_ = 0;   // by how much
  bool filling_ = false;
  int mailColumn_ = 1;
  bool sortable_ = true;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  bool resortPending_ = false;
  // The rows in the page's order while a sort shows them in another; empty otherwise (the same order).
  std::vector<QTreeWidgetItem*> pageOrder_;
  bool reordering_ = false;  // rows moved by the sort itself, not added or removed
  QList<QIcon> images_;
};

// Draws one cell of a CFListCtrl: full-row highlight, 4-pixel insets, image in column 0.
class ReportRowDelegate : public QStyledItemDelegate {
 public:
  explicit ReportRowDelegate(CFListCtrl* list) : QStyledItemDelegate(list), list_(list) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  CFListCtrl* list_;
};

}  // namespace tralbex
