// CToolLDAP: searches a directory server for people and lists each entry found as a row: fixed
// columns for the common attributes, a "* TYPE" column for any other attribute returned.
#pragma once

#include <QString>

#include <atomic>
#include <functional>

#include "app/tool_page.h"
#include "ldap/ldap_form.h"
#include "ldap/ldap_search.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace tralbex {

class CFListCtrl;

class CToolLDAP : public CToolPage {
  Q_OBJECT

 public:
  explicit CToolLDAP(PageServices& services, QWidget* parent = nullptr);
  ~CToolLDAP() override;

  // Message boxes go through this (caption, text); tests replace it. Default: a modal box.
  using MessageBoxFn = std::function<void(const QString& caption, const QString& text)>;
  void SetMessageBox(MessageBoxFn fn) { messageBox_ = std::move(fn); }
  // The directory port (389); tests point it at a scripted server.
  void SetServerPort(unsigned short port) { port_ = port; }

  QComboBox* FieldCombo() const { return field_; }
  QComboBox* OperatorCombo() const { return operator_; }
  QComboBox* SearchCombo() const { return search_; }
  QLineEdit* SearchRoot() const { return root_; }
  QLabel* MatchCounter() const { return matches_; }
  CFListCtrl* Results() const { return list_; }
  const LdapReport& Report() const { return form_.report(); }

  PrintSource GetPrintSource() const override;
  // Header click: sorts on that column (see LdapReport::Sort).
  void SortOnColumn(int column);
  // The server combo's selection changed: the search root stored for that server.
  void OnServerSelected();

 protected:
  void InitPage() override;
  void OnStart() override;
  void OnClear() override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;
  std::pair<unsigned, unsigned> StartStopTextIds() const override { return {321, 322}; }
  void SaveHistoryExtra(QComboBox* combo, const char* section, const char* prefix) override;
  void showEvent(QShowEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void OnSearchFinished();
  void RefillList();
  void AddListRow(int at, const LdapReport::Row& row);

  QComboBox* field_ = nullptr;
  QComboBox* operator_ = nullptr;
  QComboBox* search_ = nullptr;
  QLineEdit* root_ = nullptr;
  QLabel* matches_ = nullptr;
  CFListCtrl* list_ = nullptr;
  LdapSearchForm form_{true};
  // The worker's live connection, read only while the worker waits on a notification.
  std::atomic<LDAPConnection*> connection_{nullptr};
  // Set when a result code's text is on show, so the worker leaves it standing.
  std::atomic<bool> resultShown_{false};
  unsigned short port_ = kLdapPort;
  bool keepRoot_ = false;
  MessageBoxFn messageBox_;
};

}  // namespace tralbex

tralbex::CToolPage* CreateLdapPage(tralbex::PageServices& services);
