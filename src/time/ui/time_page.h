// The Time page: monitors any number of time servers. Each server is a row of the report list, asked for
// its time when it is added and then once a minute; between queries its remote time keeps running second
// by second. On request a query also sets this computer's clock (through a ClockSetter).
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/tool_page.h"
#include "time/clock_setter.h"
#include "time/time_monitor.h"

class QCheckBox;
class QComboBox;
class QMenu;
class QTimer;
class QTreeWidgetItem;

namespace tralbex {

class CFListCtrl;

class CToolTime : public CToolPage {
  Q_OBJECT

 public:
  // How a query is run; tests replace it (the default is QueryTime).
  using QueryFunction = std::function<TimeAnswer(const TimeRequest&)>;

  explicit CToolTime(PageServices& services, QWidget* parent = nullptr);
  ~CToolTime() override;

  // Adds a row for `name` and starts its first query; false when the row could not be added.
  bool AddTimeServer(const std::string& name);
  void RemoveTimeServer(const std::string& name);
  // One second of row `timerId`.
  void OnServerTick(int timerId);

  // Context menu commands on the selected rows.
  void UpdateSelected();        // 32900
  void SyncSelected();          // 32901
  void ToggleSelected();        // 32902
  void ToggleAll();             // 32903
  void RemoveSelected();        // 32899
  // The context menu for the first selected row (null when there is none); the caller owns it.
  QMenu* BuildContextMenu();
  // Column click: sorts the rows by that column.
  void SortByColumn(int column);

  CFListCtrl* List() const { return list_; }
  QComboBox* OffsetCombo() const { return offset_; }
  QComboBox* ProtocolCombo() const { return protocol_; }
  QCheckBox* SyncBox() const { return sync_; }
  // The item of a row (null when none), and of a server name.
  const TimeServerItem* ItemOfRow(int row) const;
  const TimeServerItem* Item(const std::string& name) const;
  int BusyQueries() const { return busyCount_; }

  // Tests: never the real clock, loopback servers on their own ports, a query of their own.
  void SetClockSetter(ClockSetter* setter) { clock_ = setter; }
  void SetPortsForTesting(uint16_t timePort, uint16_t sntpPort) {
    timePort_ = timePort;
    sntpPort_ = sntpPort;
  }
  void SetQueryForTesting(QueryFunction query) { query_ = std::move(query); }

  PrintSource GetPrintSource() const override;

 protected:
  void InitPage() override;
  void OnStart() override;
  void OnClear() override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Row {
    std::shared_ptr<TimeServerItem> item;
    QTimer* timer = nullptr;
  };
  TimeServerItem* ItemById(int timerId);
  QTreeWidgetItem* RowById(int timerId) const;
  void StartQuery(TimeServerItem& item);
  void UpdateTimeRow(TimeServerItem& item);
  void RemoveRow(int timerId);
  void ShowLocalTime();
  void SelectRowServer(QTreeWidgetItem* row);
  std::vector<int> SelectedIds() const;
  int SelectedOffset() const;
  TimeProtocol SelectedProtocol() const;

  CFListCtrl* list_ = nullptr;
  QComboBox* offset_ = nullptr;
  QComboBox* protocol_ = nullptr;
  QCheckBox* sync_ = nullptr;
  QTimer* clockTimer_ = nullptr;

  std::map<int, Row> rows_;             // by timer id
  std::map<std::string, int> byName_;   // server name -> timer id
  int nextTimerId_ = kTimeFirstTimerId;
  bool allSuspended_ = false;
  int sortColumn_ = 0;
  bool sortToggle_ = false;
  int busyCount_ = 0;

  SystemClockSetter systemClock_;
  ClockSetter* clock_ = &systemClock_;
  QueryFunction query_;
  uint16_t timePort_ = 0, sntpPort_ = 0;
  // Running until the page goes; queries end early once it is not.
  ::tralbex::RunState queryStop_{Running};
};

}  // namespace tralbex

tralbex::CToolPage* CreateTimePage(tralbex::PageServices& services);
