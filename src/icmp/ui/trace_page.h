// CToolTrace: the TraceRoute page. It gathers the options, starts a trace and turns the worker's
// notifications into report rows, the hop graph and the start and end time lines.
#pragma once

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
class CTraceGfx;

class CToolTrace : public CToolPage {
  Q_OBJECT

 public:
  // The settings of section "Trace" and their clamps are TraceSettings (icmp/trace_settings.h).
  // Report columns.
  enum Column : int { kColHop, kColAvg, kColDiff, kColAddress, kColHostName, kColStatus };
  static constexpr int kHostNameWidth = 100;

  explicit CToolTrace(PageServices& services, QWidget* parent = nullptr);

  CFListCtrl* Report() const { return report_; }
  CTraceGfx* Graph() const { return graph_; }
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

  QLineEdit* maxHops_ = nullptr;
  QSpinBox* timeout_ = nullptr;
  QCheckBox* resolve_ = nullptr;
  QCheckBox* mapResults_ = nullptr;
  QCheckBox* setDependencies_ = nullptr;
  QPushButton* viewToggle_ = nullptr;
  CFListCtrl* report_ = nullptr;
  CTraceGfx* graph_ = nullptr;

  bool reportView_ = false;    // the view flag: the report list is shown instead of the output text
  bool resolveAtStart_ = false;
  // Report statistics of the current trace.
  int sampleCount_ = 1;
  long average_ = 0;
  long previousAverage_ = 0;

  TraceEchoService* echoService_ = nullptr;
  std::function<std::string(uint32_t)> reverse_;
  std::optional<IcmpAccess> accessForTest_;
};

}  // namespace tralbex

// The page factory.
tralbex::CToolPage* CreateTracePage(tralbex::PageServices& services);
