// CToolMeter: the Throughput page. The user names a host, the packet count and largest size, the
// time-out and the delay, and whether to use the TCP echo service; each packet that comes back adds a
// line, a report row and a point on the rate chart, and the run ends with the average and the median.
#pragma once

#include "app/tool_page.h"
#include "throughput/meter.h"

class QCheckBox;
class QSpinBox;

namespace tralbex {

class CFListCtrl;
class CRateChart;
class CReportViewSwitch;

class CToolMeter : public CToolPage {
  Q_OBJECT

 public:
  explicit CToolMeter(PageServices& services, QWidget* parent = nullptr);
  ~CToolMeter() override;

  bool ReportView() const;
  // Report View / List View: switches between the report list and the output text.
  void ToggleView();
  CFListCtrl* ReportList() const { return list_; }
  CRateChart* Chart() const { return chart_; }
  const MeterStats& Stats() const { return stats_; }

  // The TCP echo port and the ICMP echo; tests replace them (empty echo: the ICMP service).
  uint16_t echoPort = 7;
  MeterEchoFunction echo;

  PrintSource GetPrintSource() const override;

 protected:
  void InitPage() override;
  void OnStart() override;
  void OnClear() override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;

 private:
  MeterSettings ReadFields() const;
  void ShowFields(const MeterSettings& s);
  void EnableInputs(bool enable);
  void AddRow(const MeterPacket* packet, int error);

  CFListCtrl* list_ = nullptr;
  CRateChart* chart_ = nullptr;
  CReportViewSwitch* view_ = nullptr;
  QSpinBox* count_ = nullptr;
  QSpinBox* size_ = nullptr;
  QSpinBox* timeout_ = nullptr;
  QSpinBox* delay_ = nullptr;
  QCheckBox* tcp_ = nullptr;
  MeterStats stats_;
};

}  // namespace tralbex

tralbex::CToolPage* CreateMeterPage(tralbex::PageServices& services);
