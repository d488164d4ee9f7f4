#include "time/ui/time_page.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/report_list.h"
#include "net/output.h"
#include "net/text_ids.h"
#include "net/texts.h"
#include "time/time_value.h"

// Outside any namespace, as the resource macro requires.
static void InitTimePageResources() { Q_INIT_RESOURCE(time_page); }

namespace tralbex {

namespace {

constexpr int kTimeHelp = 199160;
constexpr int kColumnWidth = 110;
constexpr int kNameColumnMargin = 30;
constexpr int kLocalTimerMs = 1000;
constexpr int kRowTimerMs = 1000;
constexpr int kIdRole = Qt::UserRole + 1;

QString Text(unsigned id) { return QString::fromStdString(LoadText(id)); }

void EnsureTimeResources() {
  static bool done = [] {
    InitTimePageResources();
    return true;
  }();
  (void)done;
}

}  // namespace

CToolTime::CToolTime(PageServices& services, QWidget* parent)
    : CToolPage(services, QStringLiteral("Time"), text_id::kTimeDescription, kTimeHelp, parent),
      query_([](const TimeRequest& r) { return QueryTime(r); }) {}

CToolTime::~CToolTime() {
  queryStop_ = StopRequested;
  ShutdownWorkers(0);
}

void CToolTime::InitPage() {
  EnsureTimeResources();
  TimeSettings settings = LoadTimeSettings(Settings());

  MakeHostCombo(Text(text_id::kTimeServerLabel));
  HostCombo()->setMinimumContentsLength(16);
  offset_ = new QComboBox(this);
  offset_->setObjectName(QStringLiteral("offset"));
  for (int i = 0; i < kOffsetEntries; ++i) offset_->addItem(QString::fromStdString(OffsetEntryText(i)));
  offset_->setCurrentIndex(OffsetEntryIndex(settings.offset));
  auto* offsetLabel = new QLabel(Text(text_id::kTimeOffsetLabel), this);
  offsetLabel->setBuddy(offset_);
  protocol_ = new QComboBox(this);
  protocol_->setObjectName(QStringLiteral("protocol"));
  protocol_->addItem(Text(text_id::kTimeProtocolTime));
  protocol_->addItem(Text(text_id::kTimeProtocolSntp));
  protocol_->setCurrentIndex(static_cast<int>(settings.protocol));
  auto* protocolLabel = new QLabel(Text(text_id::kTimeProtocolLabel), this);
  protocolLabel->setBuddy(protocol_);
  sync_ = new QCheckBox(Text(text_id::kTimeSyncBox), this);
  sync_->setObjectName(QStringLiteral("sync"));
  sync_->setChecked(settings.sync);

  list_ = new CFListCtrl(this);
  list_->SetMailColumn(-1);  // no column holds a mail address: a double-click opens nothing
  list_->setObjectName(QStringLiteral("servers"));
  for (int c = 0; c < kTimeColumns; ++c)
    list_->InsertColumn(c, Text(text_id::kTimeColumnServer + static_cast<unsigned>(c)), Qt::AlignLeft, kColumnWidth);
  list_->SetSmallImages({QIcon(QStringLiteral(":/time/time_state_red.svg")),
                         QIcon(QStringLiteral(":/time/time_state_yellow.svg")),
                         QIcon(QStringLiteral(":/time/time_state_green.svg"))});
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->SetSortable(false);  // the page sorts by its own rules (SortByColumn)
  list_->header()->setSectionsClickable(true);
  list_->header()->setSortIndicatorShown(false);
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QTreeWidgetItem* row = list_->itemAt(at); row && !row->isSelected()) {
      list_->clearSelection();
      row->setSelected(true);
    }
    std::unique_ptr<QMenu> menu(BuildContextMenu());
    if (menu) menu->exec(list_->viewport()->mapToGlobal(at));
  });
  connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row, int) { SelectRowServer(row); });
  connect(list_->header(), &QHeaderView::sectionClicked, this, &CToolTime::SortByColumn);

  auto* column = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(HostLabel());
  top->addWidget(HostCombo(), 1);
  top->addWidget(MakeBusyIndicator());
  top->addWidget(MakeStartButton());
  top->addWidget(MakeClearButton());
  top->addWidget(MakeHelpButton());
  column->addLayout(top);
  auto* options = new QHBoxLayout;
  options->addWidget(offsetLabel);
  options->addWidget(offset_);
  options->addSpacing(12);
  options->addWidget(protocolLabel);
  options->addWidget(protocol_);
  options->addSpacing(12);
  options->addWidget(sync_);
  options->addStretch(1);
  column->addLayout(options);
  column->addWidget(list_, 1);
  column->addWidget(MakeStatusLine());

  LoadHistory(HostCombo(), kTimeSection);
  const bool noHistory = HostCombo()->currentText().isEmpty();
  for (const std::string& server : TimeBuiltInServers(Settings())) {
    QString name = QString::fromStdString(server);
    if (HostCombo()->findText(name, Qt::MatchFixedString) < 0) HostCombo()->addItem(name);
  }
  // Adding to an empty list selects the first entry; the default server is what a new user sees.
  if (noHistory) HostCombo()->setEditText(QString::fromStdString(TimeDefaultServer(Settings())));

  // The page's Start never runs an operation, so the sheet's stop request does not reach the queries;
  // the end of the program does.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { queryStop_ = StopRequested; });

  clockTimer_ = new QTimer(this);
  clockTimer_->setObjectName(QStringLiteral("localClock"));
  connect(clockTimer_, &QTimer::timeout, this, &CToolTime::ShowLocalTime);
  clockTimer_->start(kLocalTimerMs);
  ShowLocalTime();
}

void CToolTime::ShowLocalTime() { StatusLine()->setText(QString::fromStdString(LocalTimeLine(NowSeconds()))); }

PrintSource CToolTime::GetPrintSource() const {
  PrintSource source;
  source.list = list_;
  return source;
}

int CToolTime::SelectedOffset() const { return OffsetEntryValue(offset_->currentText().toStdString()); }

TimeProtocol CToolTime::SelectedProtocol() const {
  return protocol_->currentIndex() == 1 ? TimeProtocol::kSntp : TimeProtocol::kTime;
}

void CToolTime::OnStart() {
  const QString typed = HostCombo()->currentText();
  SaveHistory(HostCombo(), typed, kTimeSection);
  std::string name = CleanHostName(typed.toStdString());
  if (name.empty()) return;
  JobTitle = FormatText(text_id::kTimeJobTitle, {Arg(name)});
  if (auto found = byName_.find(name); found != byName_.end()) {
    // Already monitored: asked again at its next tick, with the offset and protocol now chosen.
    TimeServerItem& item = *rows_.at(found->second).item;
    item.countdown = 0;
    item.offset = SelectedOffset();
    item.protocol = SelectedProtocol();
    UpdateTimeRow(item);
  } else {
    AddTimeServer(name);
  }
  TimeSettings settings;
  settings.sync = sync_->isChecked();
  settings.offset = SelectedOffset();
  settings.protocol = SelectedProtocol();
  SaveTimeSettings(Settings(), settings);
}

bool CToolTime::AddTimeServer(const std::string& name) {
  auto item = std::make_shared<TimeServerItem>();
  item->name = name;
  item->offset = SelectedOffset();
  item->protocol = SelectedProtocol();
  item->timerId = nextTimerId_++;
  item->countdown = kTimeQueryInterval;
  int row = list_->InsertItem(-1, QString::fromStdString(name));
  if (row < 0) return false;
  list_->topLevelItem(row)->setData(0, kIdRole, item->timerId);
  auto* timer = new QTimer(this);
  const int id = item->timerId;
  connect(timer, &QTimer::timeout, this, [this, id] { OnServerTick(id); });
  timer->start(kRowTimerMs);
  rows_[id] = Row{item, timer};
  byName_[name] = id;
  StartQuery(*item);
  return true;
}

void CToolTime::StartQuery(TimeServerItem& item) {
  if (item.busy) return;
  item.busy = true;
  if (busyCount_++ == 0) StartAnimation();
  TimeRequest request;
  request.host = item.name;
  request.protocol = item.protocol;
  request.port = item.protocol == TimeProtocol::kSntp ? sntpPort_ : timePort_;
  request.stop = &queryStop_;
  request.trace = Services().trace;
  const int id = item.timerId;
  QueryFunction query = query_;
  PageWindow* page = PageSink();
  bool started = StartWorker([query, request, id, page] {
    TimeAnswer answer = query(request);
    page->Send(WM_TOOL_NOTIFY1, static_cast<uintptr_t>(id), reinterpret_cast<intptr_t>(&answer));
  });
  if (!started) {
    // No thread: ask on the page's own thread.
    TimeAnswer answer = query(request);
    OnToolMessage(WM_TOOL_NOTIFY1, static_cast<uintptr_t>(id), reinterpret_cast<intptr_t>(&answer));
  }
}

intptr_t CToolTime::OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) {
  if (msg != WM_TOOL_NOTIFY1) return 0;
  if (--busyCount_ <= 0) {
    busyCount_ = 0;
    StopAnimation();
  }
  TimeServerItem* item = ItemById(static_cast<int>(w));
  if (!item) return 0;  // removed while its query ran
  const TimeAnswer& answer = *reinterpret_cast<const TimeAnswer*>(l);
  item->busy = false;
  ApplyTimeAnswer(*item, answer);
  if (item->status == 0 && sync_->isChecked()) {
    // The box asks for one setting of the clock: it is cleared whatever the outcome.
    sync_->setChecked(false);
    const int64_t offsetMs = static_cast<int64_t>(item->offset) * kSecondsPerOffsetUnit * 1000;
    const ClockTarget target = ClockTargetOf(answer, item->protocol, offsetMs, NowMilliseconds());
    if (int error = clock_->SetClock(target.seconds, target.milliseconds); error != 0)
      item->note = ClockSetErrorText(error);
  }
  UpdateTimeRow(*item);
  return 0;
}

void CToolTime::UpdateTimeRow(TimeServerItem& item) {
  QTreeWidgetItem* row = RowById(item.timerId);
  if (!row) return;
  TimeRowTexts texts = FormatTimeRow(item);
  const int index = list_->indexOfTopLevelItem(row);
  list_->SetItemImage(index, texts.image);
  for (int c = 0; c < kTimeColumns; ++c) list_->SetItemText(index, c, QString::fromStdString(texts.cells[c]));
  if (item.suspended) list_->SetItemText(index, 4, Text(text_id::kTimeSuspended));
  // Columns only grow, so that a long name, date or status is read whole.
  const QFontMetrics metrics(list_->font());
  for (int c = 0; c < kTimeColumns; ++c) {
    int wanted = metrics.horizontalAdvance(list_->ItemText(index, c)) + kNameColumnMargin;
    if (c == 0) wanted += CFListCtrl::kImageRoom;
    if (list_->columnWidth(c) < wanted) list_->setColumnWidth(c, wanted);
  }
}

void CToolTime::OnServerTick(int timerId) {
  TimeServerItem* item = ItemById(timerId);
  if (!item) return;
  switch (TickTimeItem(*item)) {
    case TimeTick::kQuery:
      if (QTreeWidgetItem* row = RowById(timerId)) row->setText(4, Text(text_id::kTimeUpdating));
      StartQuery(*item);
      break;
    case TimeTick::kRedraw:
      UpdateTimeRow(*item);
      break;
    case TimeTick::kNothing:
      break;
  }
}

TimeServerItem* CToolTime::ItemById(int timerId) {
  auto found = rows_.find(timerId);
  return found == rows_.end() ? nullptr : found->second.item.get();
}

const TimeServerItem* CToolTime::Item(const std::string& name) const {
  auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : rows_.at(found->second).item.get();
}

const TimeServerItem* CToolTime::ItemOfRow(int row) const {
  QTreeWidgetItem* r = list_->topLevelItem(row);
  if (!r) return nullptr;
  auto found = rows_.find(r->data(0, kIdRole).toInt());
  return found == rows_.end() ? nullptr : found->second.item.get();
}

QTreeWidgetItem* CToolTime::RowById(int timerId) const {
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    if (list_->topLevelItem(i)->data(0, kIdRole).toInt() == timerId) return list_->topLevelItem(i);
  return nullptr;
}

void CToolTime::RemoveRow(int timerId) {
  auto found = rows_.find(timerId);
  if (found == rows_.end()) return;
  found->second.timer->stop();
  found->second.timer->deleteLater();
  delete RowById(timerId);
  // A query still running on the item finds it gone and drops its answer.
  byName_.erase(found->second.item->name);
  rows_.erase(found);
}

void CToolTime::RemoveTimeServer(const std::string& name) {
  if (auto found = byName_.find(name); found != byName_.end()) RemoveRow(found->second);
}

void CToolTime::OnClear() {
  while (!rows_.empty()) RemoveRow(rows_.begin()->first);
  list_->DeleteAllItems();
  nextTimerId_ = kTimeFirstTimerId;
}

std::vector<int> CToolTime::SelectedIds() const {
  std::vector<int> ids;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = list_->topLevelItem(i);
    if (row->isSelected() && !row->text(0).isEmpty()) ids.push_back(row->data(0, kIdRole).toInt());
  }
  return ids;
}

void CToolTime::UpdateSelected() {
  std::vector<int> ids = SelectedIds();
  if (ids.empty()) return;
  if (TimeServerItem* item = ItemById(ids.front())) {
    item->countdown = 0;
    OnServerTick(item->timerId);
  }
}

void CToolTime::SyncSelected() {
  std::vector<int> ids = SelectedIds();
  if (ids.empty()) return;
  sync_->setChecked(true);
  UpdateSelected();
}

void CToolTime::ToggleSelected() {
  for (int id : SelectedIds()) {
    TimeServerItem* item = ItemById(id);
    if (!item) continue;
    item->suspended = !item->suspended;
    if (!item->suspended) allSuspended_ = false;
    UpdateTimeRow(*item);
  }
}

void CToolTime::ToggleAll() {
  for (auto& [id, row] : rows_) {
    row.item->suspended = !allSuspended_;
    UpdateTimeRow(*row.item);
  }
  allSuspended_ = !allSuspended_;
}

void CToolTime::RemoveSelected() {
  for (int id : SelectedIds()) RemoveRow(id);
}

QMenu* CToolTime::BuildContextMenu() {
  std::vector<int> ids = SelectedIds();
  if (ids.empty()) return nullptr;
  const TimeServerItem* item = ItemById(ids.front());
  if (!item) return nullptr;
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("timeMenu"));
  QAction* update = menu->addAction(Text(text_id::kTimeMenuUpdate), this, &CToolTime::UpdateSelected);
  update->setObjectName(QStringLiteral("update"));
  QAction* sync = menu->addAction(Text(text_id::kTimeMenuSync), this, &CToolTime::SyncSelected);
  sync->setObjectName(QStringLiteral("syncClock"));
  sync->setEnabled(item->status == 0 && !item->suspended);
  menu->addSeparator();
  QAction* one = menu->addAction(Text(item->suspended ? text_id::kTimeMenuStartItem : text_id::kTimeMenuStopItem), this,
                                 &CToolTime::ToggleSelected);
  one->setObjectName(QStringLiteral("toggleItem"));
  QAction* all = menu->addAction(Text(allSuspended_ ? text_id::kTimeMenuStartAll : text_id::kTimeMenuStopAll), this,
                                 &CToolTime::ToggleAll);
  all->setObjectName(QStringLiteral("toggleAll"));
  menu->addSeparator();
  QAction* remove = menu->addAction(Text(text_id::kTimeMenuRemove), this, &CToolTime::RemoveSelected);
  remove->setObjectName(QStringLiteral("remove"));
  return menu;
}

void CToolTime::SelectRowServer(QTreeWidgetItem* row) {
  if (!row || row->text(0).isEmpty()) return;
  const TimeServerItem* item = ItemById(row->data(0, kIdRole).toInt());
  if (!item) return;
  HostCombo()->setEditText(QString::fromStdString(item->name));
  offset_->setCurrentIndex(OffsetEntryIndex(item->offset));
  protocol_->setCurrentIndex(static_cast<int>(item->protocol));
}

void CToolTime::SortByColumn(int column) {
  const bool descending = column == sortColumn_ && !sortToggle_;
  std::vector<QTreeWidgetItem*> rows;
  while (list_->topLevelItemCount() > 0) rows.push_back(list_->takeTopLevelItem(0));
  std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    const TimeServerItem* x = ItemById(a->data(0, kIdRole).toInt());
    const TimeServerItem* y = ItemById(b->data(0, kIdRole).toInt());
    if (!x || !y) return false;
    int order = CompareTimeItems(*x, *y, column);
    return descending ? order > 0 : order < 0;
  });
  for (QTreeWidgetItem* row : rows) list_->addTopLevelItem(row);
  sortColumn_ = column;
  sortToggle_ = !sortToggle_;
}

bool CToolTime::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // The row under the pointer goes; without one, the current row.
    QTreeWidgetItem* row = nullptr;
    if (list_->viewport()->underMouse()) row = list_->itemAt(list_->viewport()->mapFromGlobal(QCursor::pos()));
    if (!row) row = list_->currentItem();
    if (row) RemoveRow(row->data(0, kIdRole).toInt());
    return true;
  }
  return CToolPage::eventFilter(watched, event);
}

}  // namespace tralbex

tralbex::CToolPage* CreateTimePage(tralbex::PageServices& services) { return new tralbex::CToolTime(services); }
