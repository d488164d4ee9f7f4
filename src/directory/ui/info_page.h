// The Info page: one run gathers what the resolver knows about a host, whether it answers echo, and
// its registration record. The raw text of the three steps goes to the output; the form view shows
// the fields taken from it. A button switches between the two views.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "app/tool_page.h"
#include "directory/host_info.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace tralbex {

class CToolHostInfo : public CToolPage {
  Q_OBJECT

 public:
  explicit CToolHostInfo(PageServices& services, QWidget* parent = nullptr);

  // Flips between the output text and the form view.
  void ToggleView();
  bool FormViewShown() const { return formShown_; }
  const HostInfoForm& Form() const { return form_; }
  // Tests: loopback whois servers and a stand-in echo.
  void SetWhoisPortForTesting(uint16_t port) { whoisPort_ = port; }
  void SetEchoForTesting(EchoFunction echo) { echo_ = std::move(echo); }
  // What the system allows for ICMP echo, as a test wants it (else probed at Start; an injected echo
  // counts as allowed).
  void SetIcmpAccessForTest(std::optional<IcmpAccess> access) { accessForTest_ = access; }

  bool BlocksEditCommands() const override { return FormViewShown(); }
  PrintSource GetPrintSource() const override;

 protected:
  void InitPage() override;
  void OnStart() override;
  void OnClear() override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;

 private:
  void ClearForm();
  QTreeWidget* MakeList(const QString& name, int columns);

  QWidget* formView_ = nullptr;
  QLineEdit* officialName_ = nullptr;
  QLineEdit* domainName_ = nullptr;
  QLineEdit* recordUpdated_ = nullptr;
  QLineEdit* databaseUpdated_ = nullptr;
  QLineEdit* recordCreated_ = nullptr;
  class QPlainTextEdit* contact_ = nullptr;
  QTreeWidget* addresses_ = nullptr;
  QTreeWidget* aliases_ = nullptr;
  QTreeWidget* servers_ = nullptr;
  QPushButton* viewToggle_ = nullptr;

  HostInfoForm form_;
  bool formShown_ = false;
  std::string previousHost_;
  uint16_t whoisPort_ = kWhoisPort;
  EchoFunction echo_;
  std::optional<IcmpAccess> accessForTest_;
};

}  // namespace tralbex

tralbex::CToolPage* CreateInfoPage(tralbex::PageServices& services);
