// The Finger and Whois pages: one request to a TCP service, the answer shown as it arrives. Both run
// their session on the page's own thread; Start turns into Stop, which ends it as cancelled.
#pragma once

#include <QString>

#include <cstdint>

#include "app/tool_page.h"
#include "directory/session.h"

class QComboBox;
class QTimer;

namespace tralbex {

class SessionDriver;

// What the two pages share: the session, its Stop handling and the end notification.
class CSessionPage : public CToolPage {
  Q_OBJECT

 public:
  CSessionPage(PageServices& services, SessionMember member, const QString& tabTitle, unsigned descriptionId,
               int helpTopic, QWidget* parent = nullptr);
  ~CSessionPage() override;

  bool SessionActive() const;
  // Tests talk to loopback servers on other ports.
  void SetSessionPort(uint16_t port);

 protected:
  void StartSessionFor(const std::string& host, const std::string& request);
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;
  // Hooks the Start button so that a press during a session cancels it.
  void WatchStopRequests();

 private:
  void CheckStopRequest();

  SessionMember member_;
  uint16_t port_;
  SessionDriver* driver_ = nullptr;
  QTimer* stopWatch_ = nullptr;
};

class CToolFinger : public CSessionPage {
  Q_OBJECT

 public:
  explicit CToolFinger(PageServices& services, QWidget* parent = nullptr);

 protected:
  void InitPage() override;
  void OnStart() override;
};

class CToolWhois : public CSessionPage {
  Q_OBJECT

 public:
  explicit CToolWhois(PageServices& services, QWidget* parent = nullptr);
  QComboBox* SearchCombo() const { return search_; }
  // "Whois this address" of a report list: the address is the query; the server stays as chosen.
  bool StartWith(const QString& host) override {
    EnsureInitialized();
    return StartWithHost(host, search_);
  }

 protected:
  void InitPage() override;
  void OnStart() override;

 private:
  QComboBox* search_ = nullptr;
};

}  // namespace tralbex

tralbex::CToolPage* CreateFingerPage(tralbex::PageServices& services);
tralbex::CToolPage* CreateWhoisPage(tralbex::PageServices& services);
