#include "app/report_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include "app/tool_page.h"
#include "net/texts.h"

namespace tralbex {

namespace {

bool IsDark(const QPalette& palette) { return palette.color(QPalette::Base).lightness() < 128; }

}  // namespace

CFListCtrl::CFListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("report"));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  header()->setSectionsClickable(false);  // column clicks do nothing
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(false);  // FillWidth instead: a column set to width 0 stays hidden
  connect(header(), &QHeaderView::sectionResized, this, [this](int logical, int, int) {
    if (filling_) return;
    // A page set this width itself: that is the column's own width from now on.
    if (logical == filled_) filled_ = -1, fillExtra_ = 0;
    FillWidth();
  });
  setColumnCount(0);
  setHeaderLabels({});
  setItemDelegate(new ReportRowDelegate(this));
}

int CFListCtrl::InsertColumn(int index, const QString& title, Qt::Alignment alignment, int width) {
  if (index < 0) return -1;
  if (index > columns_) index = columns_;
  Unfill();  // the columns move along with the widths the pages gave them
  setColumnCount(columns_ + 1);
  QTreeWidgetItem* head = headerItem();
  // Move the columns right of the new one along by one.
  for (int c = columns_; c > index; --c) {
    head->setText(c, head->text(c - 1));
    head->setTextAlignment(c, Qt::Alignment(head->textAlignment(c - 1)));
    header()->resizeSection(c, header()->sectionSize(c - 1));
    for (int r = 0; r < topLevelItemCount(); ++r) topLevelItem(r)->setText(c, topLevelItem(r)->text(c - 1));
  }
  for (int r = 0; r < topLevelItemCount(); ++r) topLevelItem(r)->setText(index, QString());
  head->setText(index, title);
  Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
  if (!horizontal) horizontal = Qt::AlignLeft;
  head->setTextAlignment(index, horizontal | Qt::AlignVCenter);
  // A shown column is never narrower than its title, so neighbouring titles never run into each other;
  // width 0 keeps a column hidden.
  const int titleWidth = fontMetrics().horizontalAdvance(title) + 4 * kCellInset;
  header()->resizeSection(index, width == 0 ? 0 : std::max(width, titleWidth));
  ++columns_;
  FillWidth();
  return index;
}

bool CFListCtrl::DeleteColumn(int index) {
  if (index < 0 || index >= columns_) return false;
  Unfill();
  QTreeWidgetItem* head = headerItem();
  for (int c = index; c + 1 < columns_; ++c) {
    head->setText(c, head->text(c + 1));
    head->setTextAlignment(c, Qt::Alignment(head->textAlignment(c + 1)));
    header()->resizeSection(c, header()->sectionSize(c + 1));
    for (int r = 0; r < topLevelItemCount(); ++r) topLevelItem(r)->setText(c, topLevelItem(r)->text(c + 1));
  }
  columns_ = std::max(0, columns_ - 1);
  setColumnCount(columns_);
  FillWidth();
  return true;
}

void CFListCtrl::Unfill() {
  QHeaderView* head = header();
  const bool was = filling_;
  filling_ = true;
  if (filled_ >= 0 && filled_ < head->count()) head->resizeSection(filled_, head->sectionSize(filled_) - fillExtra_);
  filled_ = -1, fillExtra_ = 0;
  filling_ = was;
}

void CFListCtrl::FillWidth() {
  if (filling_) return;
  Unfill();
  filling_ = true;
  QHeaderView* head = header();
  int last = -1;
  for (int c = 0; c < head->count(); ++c)
    if (head->sectionSize(c) > 0) last = c;
  const int room = viewport()->width() - head->length();
  if (last >= 0 && room > 0) {
    head->resizeSection(last, head->sectionSize(last) + room);
    filled_ = last, fillExtra_ = room;
  }
  filling_ = false;
}

void CFListCtrl::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  FillWidth();
}

Qt::Alignment CFListCtrl::ColumnAlignment(int column) const {
  if (column < 0 || column >= columns_) return Qt::AlignLeft;
  Qt::Alignment a = Qt::Alignment(headerItem()->textAlignment(column)) & Qt::AlignHorizontal_Mask;
  return a ? a : Qt::AlignLeft;
}

QString CFListCtrl::ColumnTitle(int column) const {
  return column >= 0 && column < columns_ ? headerItem()->text(column) : QString();
}

int CFListCtrl::InsertItem(int row, const QString& text, int image) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, text);
  if (image >= 0) item->setData(0, Qt::UserRole, image);
  if (row < 0 || row > topLevelItemCount()) row = topLevelItemCount();
  insertTopLevelItem(row, item);
  return row;
}

bool CFListCtrl::SetItemText(int row, int column, const QString& text) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (!item || column < 0 || column >= std::max(columns_, 1)) return false;
  item->setText(column, text);
  return true;
}

QString CFListCtrl::ItemText(int row, int column) const {
  QTreeWidgetItem* item = topLevelItem(row);
  return item ? item->text(column).left(kMaxCellText) : QString();
}

void CFListCtrl::SetItemImage(int row, int image) {
  if (QTreeWidgetItem* item = topLevelItem(row)) item->setData(0, Qt::UserRole, image);
}

void CFListCtrl::SelectRow(int row, bool selected) {
  if (QTreeWidgetItem* item = topLevelItem(row)) item->setSelected(selected);
}

int CFListCtrl::SelectedCount() const {
  int n = 0;
  for (int r = 0; r < topLevelItemCount(); ++r) n += topLevelItem(r)->isSelected() ? 1 : 0;
  return n;
}

QString CFListCtrl::SelectedRowsText() const {
  // Every cell is kept, empty ones too, so that each value stays under its column when pasted into a
  // spreadsheet; the column titles come first.
  const int columns = std::min(kCopyColumns, std::max(columns_, 1));
  auto line = [columns](auto cellText) {
    QString text;
    for (int c = 0; c < columns; ++c) {
      text += cellText(c).left(kMaxCellText);
      text += QLatin1Char('\t');
    }
    text += QStringLiteral("\r\n");
    return text;
  };
  QString rows;
  for (int r = 0; r < topLevelItemCount(); ++r) {
    QTreeWidgetItem* item = topLevelItem(r);
    if (item->isSelected()) rows += line([item](int c) { return item->text(c); });
  }
  if (rows.isEmpty()) return rows;
  return line([this](int c) { return ColumnTitle(c); }) + rows;
}

QColor CFListCtrl::NormalTextColor() const {
  // Black rows, unless the theme's window is dark and black would not be readable there.
  return IsDark(palette()) ? palette().color(QPalette::Text) : QColor(Qt::black);
}

void CFListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  if (!item || mailColumn_ < 0) {
    QTreeWidget::mouseDoubleClickEvent(event);
    return;
  }
  int row = indexOfTopLevelItem(item);
  QString url = QStringLiteral("mailto:") + item->text(mailColumn_);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool opened = OpenUrl(url);
  QApplication::restoreOverrideCursor();
  if (!opened) {
    QMessageBox::warning(window(), QApplication::applicationDisplayName(), QString::fromStdString(LoadText(121)));
    return;
  }
  emit mailRequested(row, url);
}

void ReportRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const int column = index.column();
  if (column >= list_->ColumnCount() && list_->ColumnCount() > 0) return;
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& pal = list_->palette();
  QColor background = selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
  QColor text = selected ? pal.color(QPalette::HighlightedText) : list_->NormalTextColor();
  painter->save();
  painter->fillRect(option.rect, background);
  QRect cell = option.rect;
  QRect textRect = cell.adjusted(CFListCtrl::kCellInset, 0, -CFListCtrl::kCellInset, 0);
  if (column == 0 && !list_->SmallImages().isEmpty()) {
    bool ok = false;
    int image = index.data(Qt::UserRole).toInt(&ok);
    if (ok && image >= 0 && image < list_->SmallImages().size()) {
      QRect iconRect(cell.left() + CFListCtrl::kCellInset, cell.top() + (cell.height() - 16) / 2, 16, 16);
      list_->SmallImages().at(image).paint(painter, iconRect);
    }
    textRect.setLeft(textRect.left() + CFListCtrl::kImageRoom);
  }
  painter->setClipRect(cell);
  painter->setPen(text);
  painter->setFont(option.font);
  QString value = index.data(Qt::DisplayRole).toString().left(CFListCtrl::kMaxCellText);
  Qt::Alignment align = list_->ColumnAlignment(column);
  painter->drawText(textRect, int(align | Qt::AlignVCenter | Qt::TextSingleLine), value);
  painter->restore();
}

QSize ReportRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(std::max(size.height(), std::max(option.fontMetrics.height() + 4, 18)));
  return size;
}

}  // namespace tralbex
