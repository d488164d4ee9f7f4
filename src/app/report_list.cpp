#include "app/report_list.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "app/tool_page.h"
#include "app/tool_sheet.h"
#include "net/texts.h"

namespace tralbex {

namespace {

bool IsDark(const QPalette& palette) { return palette.color(QPalette::Base).lightness() < 128; }

// The pages the address commands of the context menu start (positions in the tab order).
struct AddressCommand {
  const char* name;   // object name of the action
  const char* text;
  int page;
};
constexpr AddressCommand kAddressCommands[] = {
    {"pingAddress", "Ping this address", 3},
    {"traceAddress", "Trace to this address", 4},
    {"lookupAddress", "Look this up", 5},
    {"whoisAddress", "Whois this address", 7},
};

}  // namespace

std::optional<double> ReportCellNumber(const QString& text, bool withUnit) {
  // Digits grouped by commas in threes, or plain digits; an optional fraction after a point.
  static const QRegularExpression plain(QStringLiteral(R"(^([-+]?(?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?|[-+]?\.\d+)$)"));
  // A unit follows after a space, or directly when it is a percent sign or a unit of time ("12ms");
  // "3com" is a name, not three of something.
  static const QRegularExpression unit(QStringLiteral(
      R"(^([-+]?(?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?|[-+]?\.\d+)(?:\s*%|\s*(?:ms|us|\x{00B5}s|s)|\s+[A-Za-z\x{00B5}]+(?:/[A-Za-z]+)?)?$)"));
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  QRegularExpressionMatch m = (withUnit ? unit : plain).match(trimmed);
  if (!m.hasMatch()) return std::nullopt;
  QString digits = m.captured(1);
  digits.remove(QLatin1Char(','));
  bool ok = false;
  double value = digits.toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<quint32> ReportCellIpv4(const QString& text) {
  static const QRegularExpression quad(QStringLiteral(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)"));
  QRegularExpressionMatch m = quad.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  quint32 value = 0;
  for (int i = 1; i <= 4; ++i) {
    const int part = m.captured(i).toInt();
    if (part > 255) return std::nullopt;
    value = value << 8 | quint32(part);
  }
  return value;
}

int CompareReportCells(const QString& a, const QString& b) {
  // Rank: 0 number, 1 address, 2 text, 3 empty.
  struct Key {
    int rank = 3;
    double value = 0;
  };
  auto key = [](const QString& text) {
    Key k;
    if (text.trimmed().isEmpty()) return k;
    if (auto ip = ReportCellIpv4(text)) return Key{1, double(*ip)};
    if (auto n = ReportCellNumber(text, true)) return Key{0, *n};
    k.rank = 2;
    return k;
  };
  const Key x = key(a), y = key(b);
  if (x.rank != y.rank) return x.rank < y.rank ? -1 : 1;
  if (x.rank == 2) {
    int order = a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive);
    return order != 0 ? order : a.compare(b);
  }
  if (x.rank == 3) return 0;
  return x.value < y.value ? -1 : x.value > y.value ? 1 : 0;
}

QString AddressOfCells(const QStringList& cells) {
  // Labels of letters, digits and hyphens, at least two of them, the last one starting with a letter.
  static const QRegularExpression hostName(QStringLiteral(
      R"(^(?=.{1,253}\.?$)(?:[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9])?\.)+[A-Za-z](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.?$)"));
  static const QRegularExpression quadInside(QStringLiteral(R"((?<![\d.])(\d{1,3}(?:\.\d{1,3}){3})(?![\d.]))"));
  for (const QString& cell : cells)
    if (ReportCellIpv4(cell)) return cell.trimmed();
  for (const QString& cell : cells) {
    const QString text = cell.trimmed();
    if (text.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || hostName.match(text).hasMatch())
      return text;
  }
  for (const QString& cell : cells) {
    auto it = quadInside.globalMatch(cell);
    while (it.hasNext()) {
      QString found = it.next().captured(1);
      if (ReportCellIpv4(found)) return found;
    }
  }
  return {};
}

CFListCtrl::CFListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("report"));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // QTreeWidget's own sorting would move rows while a page fills them by row number; a click sorts once.
  setSortingEnabled(false);
  header()->setSectionsClickable(true);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (!sortable_) return;
    const Qt::SortOrder order =
        column == sortColumn_ && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    SortByColumn(column, order);
  });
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
  // Rows a page adds or takes away by QTreeWidget's own calls while a sort is in force keep the page's
  // order right too.
  connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { pageOrder_.clear(); });
  connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex& parent, int first, int last) {
    if (reordering_ || pageOrder_.empty() || parent.isValid()) return;
    for (int r = first; r <= last; ++r) std::erase(pageOrder_, topLevelItem(r));
  });
  connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
    if (reordering_ || pageOrder_.empty() || parent.isValid()) return;
    for (int r = first; r <= last; ++r) pageOrder_.push_back(topLevelItem(r));
    ScheduleResort();
  });
}

QTreeWidgetItem* CFListCtrl::PageItem(int row) const {
  if (pageOrder_.empty()) return topLevelItem(row);
  return row >= 0 && size_t(row) < pageOrder_.size() ? pageOrder_[size_t(row)] : nullptr;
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
  if (pageOrder_.empty()) {
    insertTopLevelItem(row, item);
    return row;
  }
  // Sorted: the page's order gets the row where the page asked, the view at the end until it re-sorts.
  pageOrder_.insert(pageOrder_.begin() + row, item);
  reordering_ = true;
  addTopLevelItem(item);
  reordering_ = false;
  ScheduleResort();
  return row;
}

bool CFListCtrl::SetItemText(int row, int column, const QString& text) {
  QTreeWidgetItem* item = PageItem(row);
  if (!item || column < 0 || column >= std::max(columns_, 1)) return false;
  item->setText(column, text);
  if (column == sortColumn_) ScheduleResort();
  return true;
}

void CFListCtrl::ScheduleResort() {
  if (sortColumn_ < 0 || resortPending_) return;
  resortPending_ = true;
  QTimer::singleShot(0, this, [this] {
    resortPending_ = false;
    if (sortColumn_ >= 0) SortByColumn(sortColumn_, sortOrder_);
  });
}

QString CFListCtrl::ItemText(int row, int column) const {
  QTreeWidgetItem* item = PageItem(row);
  return item ? item->text(column).left(kMaxCellText) : QString();
}

void CFListCtrl::SetItemImage(int row, int image) {
  if (QTreeWidgetItem* item = PageItem(row)) item->setData(0, Qt::UserRole, image);
}

void CFListCtrl::SelectRow(int row, bool selected) {
  if (QTreeWidgetItem* item = PageItem(row)) item->setSelected(selected);
}

int CFListCtrl::SelectedCount() const {
  int n = 0;
  for (int r = 0; r < topLevelItemCount(); ++r) n += topLevelItem(r)->isSelected() ? 1 : 0;
  return n;
}

QString CFListCtrl::RowsText(bool selectedOnly) const {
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
    if (!selectedOnly || item->isSelected()) rows += line([item](int c) { return item->text(c); });
  }
  // Copy of a selection with nothing selected copies nothing, not a lone title line.
  if (selectedOnly && rows.isEmpty()) return rows;
  return line([this](int c) { return ColumnTitle(c); }) + rows;
}

QString CFListCtrl::SelectedRowsText() const { return RowsText(true); }

void CFListCtrl::SetSortable(bool sortable) {
  sortable_ = sortable;
  if (sortable) return;
  // Back to the page's order.
  if (!pageOrder_.empty()) {
    reordering_ = true;
    while (topLevelItemCount() > 0) takeTopLevelItem(0);
    for (QTreeWidgetItem* row : pageOrder_) addTopLevelItem(row);
    reordering_ = false;
    pageOrder_.clear();
  }
  sortColumn_ = -1;
  header()->setSortIndicatorShown(false);
}

void CFListCtrl::SortByColumn(int column, Qt::SortOrder order) {
  if (column < 0 || column >= std::max(columns_, 1)) return;
  QList<QTreeWidgetItem*> selected = selectedItems();
  QTreeWidgetItem* current = currentItem();
  std::vector<QTreeWidgetItem*> rows;
  rows.reserve(size_t(topLevelItemCount()));
  for (int r = 0; r < topLevelItemCount(); ++r) rows.push_back(topLevelItem(r));
  if (pageOrder_.empty()) pageOrder_ = rows;  // the page's order, kept for its row numbers
  reordering_ = true;
  while (topLevelItemCount() > 0) takeTopLevelItem(0);
  std::stable_sort(rows.begin(), rows.end(), [column, order](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    const QString x = a->text(column), y = b->text(column);
    // Empty cells stay at the bottom whichever way the rest is ordered.
    const bool emptyX = x.trimmed().isEmpty(), emptyY = y.trimmed().isEmpty();
    if (emptyX || emptyY) return !emptyX && emptyY;
    const int c = CompareReportCells(x, y);
    return order == Qt::AscendingOrder ? c < 0 : c > 0;
  });
  for (QTreeWidgetItem* row : rows) addTopLevelItem(row);
  reordering_ = false;
  for (QTreeWidgetItem* row : selected) row->setSelected(true);
  if (current) setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  sortColumn_ = column;
  sortOrder_ = order;
  header()->setSortIndicatorShown(true);
  header()->setSortIndicator(column, order);
  // The arrow needs room beside the title; a narrow shown column ("#") would have it drawn over.
  const int room = header()->fontMetrics().horizontalAdvance(ColumnTitle(column)) + 4 * kCellInset +
                   style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header()) +
                   style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header());
  if (header()->sectionSize(column) > 0 && header()->sectionSize(column) < room) header()->resizeSection(column, room);
}

QString CFListCtrl::AllRowsText() const { return RowsText(false); }

QString CFListCtrl::RowAddress(int row) const {
  QTreeWidgetItem* item = topLevelItem(row);
  if (!item) return {};
  QStringList cells;
  for (int c = 0; c < std::max(columns_, 1); ++c) cells << item->text(c);
  return AddressOfCells(cells);
}

QMenu* CFListCtrl::BuildContextMenu(int row) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("reportMenu"));
  QAction* copy = menu->addAction(tr("&Copy"));
  copy->setObjectName(QStringLiteral("copyRows"));
  copy->setEnabled(SelectedCount() > 0);
  connect(copy, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(SelectedRowsText()); });
  QAction* copyAll = menu->addAction(tr("Copy &all"));
  copyAll->setObjectName(QStringLiteral("copyAllRows"));
  copyAll->setEnabled(ItemCount() > 0);
  connect(copyAll, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(AllRowsText()); });

  const QString address = RowAddress(row);
  CToolPage* page = nullptr;
  for (QWidget* w = parentWidget(); w && !page; w = w->parentWidget()) page = qobject_cast<CToolPage*>(w);
  CToolSheet* sheet = page ? page->Sheet() : nullptr;
  if (address.isEmpty() || !sheet) return menu;
  menu->addSeparator();
  for (const AddressCommand& command : kAddressCommands) {
    if (!sheet->PageAt(command.page)) continue;  // that tool is not in this window
    QAction* action = menu->addAction(tr(command.text));
    action->setObjectName(QString::fromLatin1(command.name));
    const int target = command.page;
    connect(action, &QAction::triggered, this, [sheet, target, address, this] {
      CToolPage* to = sheet->PageAt(target);
      if (!to) return;
      sheet->SelectIndex(target);
      if (!to->StartWith(address)) {
        QMessageBox::information(window(), QApplication::applicationDisplayName(),
                                 tr("%1 is busy; stop it first, then try again.").arg(to->TabTitle()));
      }
    });
  }
  return menu;
}

void CFListCtrl::contextMenuEvent(QContextMenuEvent* event) {
  QTreeWidgetItem* item = itemAt(viewport()->mapFromGlobal(event->globalPos()));
  // The row under the pointer becomes the selection unless it is part of it already.
  if (item && !item->isSelected()) {
    clearSelection();
    item->setSelected(true);
    setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  }
  std::unique_ptr<QMenu> menu(BuildContextMenu(item ? indexOfTopLevelItem(item) : -1));
  menu->exec(event->globalPos());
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
