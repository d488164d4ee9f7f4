// CToolTrace: the TraceRoute page. It gathers the options, starts a trace and turns the worker's
// notifications into report rows, the hop graph and the start and end time lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/tool_page.h"
#include "icmp/trace_route.h"
#include "net/raw_sock.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace tralbex {

class CFListCtrl;
class CTraceBars;
class CTraceGfx;

class CToolTrace : public CToolPage {
  Q_OBJECT

 public:
  // The settings of section "Trace" and their clamps are TraceSettings (icmp/trace_settings.h).
  // Report columns.
  // Sent .. Dev count every echo of the trace, or of every round with "Continuous".
  enum Column : int {
    kColHop, kColAvg, kColDiff, kColAddress, kColHostName, kColStatus,
    kColSent, kColLost, kColBest, kColWorst, kColDev
  };
  static constexpr int kHostNameWidth = 100;

  explicit CToolTrace(PageServices& services, QWidget* parent = nullptr);
  ~CToolTrace() override;  // the worker counts into stats_: it ends first

  CFListCtrl* Report() const { return report_; }
  CTraceGfx* Graph() const { return graph_; }
  CTraceBars* Bars() const { return bars_; }
  // The per-hop figures of the latest run.
  const TraceStats& Stats() const { return stats_; }
  bool ReportShown() const { return reportView_; }
  PrintSource GetPrintSource() const override;
  // "Trace to this address" of a report list.
  bool StartWith(const QString& host) override { return StartWithHost(host); }

  // Test seams: the echo transport and the reverse lookups of the next traces (null / empty: the real ones).
  void SetEchoServiceForTest(TraceEchoService* service) { echoService_ = service; }
  void SetReverseNameForTest(std::function<std::string(uint32_t)> reverse) { reverse_ = std::move(reverse); }
  // What the system allows, in place of asking it (an echo-service seam alone counts as datagram sockets).
  void SetIcmpAccessForTest(std::optional<IcmpAccess> access) { accessForTest_ = access; }

 public slots:
  void ToggleView();

 protected:
  void InitPage() override;
  void OnStart() override;
  void OnClear() override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;

 private:
  void OnHopNotification(uintptr_t w, intptr_t l);
  // Fills the figures of `hop` into `row` (Sent .. Dev; with Continuous the whole row).
  void ShowHopStats(int row, int hop);

  QLineEdit* maxHops_ = nullptr;
  QSpinBox* timeout_ = nullptr;
  QCheckBox* resolve_ = nullptr;
  QCheckBox* mapResults_ = nullptr;
  QCheckBox* setDependencies_ = nullptr;
  QCheckBox* continuous_ = nullptr;
  QPushButton* viewToggle_ = nullptr;
  CFListCtrl* report_ = nullptr;
  CTraceGfx* graph_ = nullptr;
  CTraceBars* bars_ = nullptr;

  bool reportView_ = false;    // the view flag: the report list is shown instead of the output text
  bool resolveAtStart_ = false;
  bool continuousAtStart_ = false;  // rows are per hop, updated every round
  TraceStats stats_;
  // Report statistics of the current trace.
  int sampleCount_ = 1;
  int64_t average_ = 0;          // microseconds
  int64_t previousAverage_ = 0;

  TraceEchoService* echoService_ = nullptr;
  std::function<std::string(uint32_t)> reverse_;
  std::optional<IcmpAccess> accessForTest_;
};

}  // namespace tralbex

// The page factory.
tralbex::CToolPage* CreateTracePage(tralbex::PageServices& services);
