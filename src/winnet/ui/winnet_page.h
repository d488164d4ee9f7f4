// The WinNet page: a category walks the SMB network neighbourhood on a worker; any other text names a
// server whose platform information is shown. Both run on the worker and stop with Stop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/tool_page.h"
#include "winnet/winnet.h"

class QLineEdit;

namespace tralbex {

class CToolMisc : public CToolPage {
  Q_OBJECT

 public:
  explicit CToolMisc(PageServices& services, QWidget* parent = nullptr);
  ~CToolMisc() override;

  // Asks for a user's password on the GUI thread: false when none is given. The default shows a dialog
  // and keeps the password in the desktop's keyring when "Remember" is ticked.
  using PasswordPrompt = std::function<bool(const QString& user, const QString& server, QString& password)>;
  void SetPasswordPromptForTesting(PasswordPrompt prompt) { prompt_ = std::move(prompt); }
  // Tests: a scripted network and server query instead of Samba's libraries.
  using BrowserFactory = std::function<std::unique_ptr<winnet::NetworkBrowser>(
      const winnet::Credentials&, winnet::PasswordProvider, const ::tralbex::RunState*)>;
  void SetBackendForTesting(BrowserFactory browsers, winnet::ServerQuery query) {
    browsers_ = std::move(browsers);
    query_ = std::move(query);
    haveQuery_ = true;
  }

 protected:
  void InitPage() override;
  void OnStart() override;
  intptr_t OnToolMessage(unsigned msg, uintptr_t w, intptr_t l) override;

 private:
  bool AskPassword(const QString& user, const QString& server, QString& password);

  QLineEdit* user_ = nullptr;
  PasswordPrompt prompt_;
  BrowserFactory browsers_;
  winnet::ServerQuery query_;
  bool haveQuery_ = false;
};

}  // namespace tralbex

tralbex::CToolPage* CreateWinNetPage(tralbex::PageServices& services);
