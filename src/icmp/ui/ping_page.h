// CToolPing: the Ping page. The user names a host, a count, a delay, a data size and a time-out and
// presses Start; one report row (or, switched over, one output line) per echo, a chart of the round
// trips beside them, a running summary and the little animation of the packet on its way show what the
// Ping worker reports.
#pragma once

#include <QString>

#include <optional>
#include <string>

#include "app/tool_page.h"
#include "icmp/ping_worker.h"
#include "net/raw_sock.h"

class QPushButton;
class QSpinBox;

namespace tralbex {

class CFListCtrl;
class CPingGfx;
class CReportViewSwitch;
class CRoundTripChart;

class CToolPing : public CToolPage {
  Q_OBJECT

 public:
  explicit CToolPing(PageServices& services, QWidget* parent = nullptr);

  // 1 when the last reported echo succeeded; cleared at Start.
  int LastEchoOk = 0;

  bool ReportView() const;
  // Switches between the report list and the text output.
  void ToggleView();

  CPingGfx* Animation() const { return gfx_; }
  CFListCtrl* ReportList() const { return list_; }
  CRoundTripChart* Chart() const { return chart_; }

  // The Status column's text of an echo's result code: "Success", or "Failure - <text of the code>"
  // ("Failure - <code>" when the code has no text).
  static QString StatusText(int result);

  PrintSource GetPrintSource() const override;
  // "Ping this address" of a report list.
  bool StartWith(const QString& host) override { return StartWithHost(host); }

  // The transport a Start would use now: the RawSock setting weighed against what the system allows.
  IcmpTransport ChooseTransport() const;
  // The message shown instead of a run when no transport is allowed.
  static std::string NoAccessText();
  // What the system allows, in place of asking it.
  void SetIcmpAccessForTest(std::optional<IcmpAccess> access) { accessForTest_ = access; }

 protected:
  void InitPage() override;
  void OnStart() override;
  void OnClear() override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;

 private:
  void AddReportRow(const ProbeContext& request);
  PingSettings ReadFields() const;
  void ShowFields(const PingSettings& p);

  CPingGfx* gfx_ = nullptr;
  CFListCtrl* list_ = nullptr;
  CReportViewSwitch* view_ = nullptr;
  CRoundTripChart* chart_ = nullptr;
  QSpinBox* count_ = nullptr;
  QSpinBox* delay_ = nullptr;
  QSpinBox* size_ = nullptr;
  QSpinBox* timeout_ = nullptr;
  std::optional<IcmpAccess> accessForTest_;
};

}  // namespace tralbex

// The page factory the main window's registry calls.
tralbex::CToolPage* CreatePingPage(tralbex::PageServices& services);
