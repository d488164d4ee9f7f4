// CToolScan: the Scan page. The user gives a range of addresses (the start's four bytes, the end's third
// and fourth), picks services and options and presses Start; every address is pinged and each host that
// answers is probed. The sorted result list fills while the scan runs and becomes the result text at
// the end. With "Scan Ports" each answering host is probed on every TCP port of a range instead.
// The page never starts a scan by itself.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <thread>

#include "app/tool_page.h"
#include "scan/scan.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;

namespace tralbex {

class CToolScan : public CToolPage {
  Q_OBJECT

 public:
  explicit CToolScan(PageServices& services, QWidget* parent = nullptr);
  ~CToolScan() override;

  // Where the legacy profile is read from (tests point it at their own file before the page is shown).
  std::string legacyProfilePath;
  // Shows a message box (caption, text); tests replace it.
  std::function<void(const QString&, const QString&)> showMessage;

  // The Start button: checks the range first (even while a scan runs), then starts or requests a stop.
  void StartPressed();
  // The "Scan Ports" rule: the port edits on, the service boxes, "All IP" and "Resolve Names" off, or
  // the reverse.
  void ApplyScanPortsRule();

  const ScanResults& Results() const { return results_; }
  QListWidget* ResultList() const { return list_; }
  // The option bits the boxes give (services, All IP, Scan Ports).
  uint32_t OptionBits() const;

 protected:
  void InitPage() override;
  void OnStart() override;
  void OnClear() override;
  void keyPressEvent(QKeyEvent* event) override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;

 private:
  // Reads, checks, clamps and stores the fields as Start does; false (with the message shown) when the
  // range is refused.
  bool ReadStartFields();
  // Starts a scan of range_ with the boxes as they are (the port range and ICMP checked first).
  void Launch();
  void AddListLine(const QString& line);
  void ShowRange(const ScanRange& range);

  std::array<QLineEdit*, 6> address_{};  // start a.b.c.d, end c, end d
  std::array<QLabel*, 2> endPrefix_{};    // the end's first two bytes, those of the start
  QLineEdit* timeout_ = nullptr;
  QLineEdit* port1_ = nullptr;
  QLineEdit* port2_ = nullptr;
  std::array<QCheckBox*, 10> services_{};  // in the order of kScanServices
  QCheckBox* snmp_ = nullptr;
  QCheckBox* allIp_ = nullptr;
  QCheckBox* resolve_ = nullptr;
  QCheckBox* mapResults_ = nullptr;
  QCheckBox* slow_ = nullptr;
  QCheckBox* scanPorts_ = nullptr;
  QListWidget* list_ = nullptr;
  ScanResults results_;  // kept across scans; only Clear empties it
  ScanRange range_;
};

}  // namespace tralbex

// The page factory the main window's registry calls.
tralbex::CToolPage* CreateScanPage(tralbex::PageServices& services);
