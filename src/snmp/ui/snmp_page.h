// CTPsnmp: queries one SNMP agent. Get, Get Next (the What field then holds the next object, so Start
// steps through the agent's MIB) and Get All Subitems (a subtree as a table, one line per column).
#pragma once

#include <functional>
#include <string>

#include "app/tool_page.h"
#include "snmp/snmp_query.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tralbex {

class CTPsnmp : public CToolPage {
  Q_OBJECT

 public:
  explicit CTPsnmp(PageServices& services, QWidget* parent = nullptr);
  ~CTPsnmp() override;

  // The agent's port (161); tests point it at agents of their own.
  void SetAgentPort(uint16_t port) { port_ = port; }
  void SetReplyTimeout(unsigned ms) { timeoutMs_ = ms; }
  // The "..." button runs this (default: the modal selector); tests replace it.
  using SelectorFn = std::function<bool(QWidget*, std::string&)>;
  void SetSelector(SelectorFn fn) { selector_ = std::move(fn); }

  QLineEdit* Community() const { return community_; }
  QLineEdit* What() const { return what_; }
  QRadioButton* ModeButton(SnmpMode mode) const { return modes_[static_cast<int>(mode)]; }
  QComboBox* Version() const { return version_; }
  QPushButton* SelectButton() const { return select_; }
  bool SocketOpen() const { return socket_.Open(); }

  // The "..." button.
  void OnSelectObject();

 protected:
  void InitPage() override;
  void OnStart() override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;

 private:
  void AfterStartPressed();

  QLineEdit* community_ = nullptr;
  QLineEdit* what_ = nullptr;
  QPushButton* select_ = nullptr;
  QRadioButton* modes_[3] = {};
  QRadioButton* monitor_ = nullptr;
  QLabel* delayLabel_ = nullptr;
  QLineEdit* delay_ = nullptr;
  QComboBox* version_ = nullptr;
  SnmpSocketSlot socket_;
  uint16_t port_ = kSnmpPort;
  unsigned timeoutMs_ = kSnmpReplyTimeoutMs;
  SelectorFn selector_;
};

}  // namespace tralbex

tralbex::CToolPage* CreateSnmpPage(tralbex::PageServices& services);
