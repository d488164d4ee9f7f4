// The WinNet page over a scripted network: categories, the empty text, a server's information on the
// worker, the password asked for on the GUI thread, Stop, and the user setting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <thread>

#include "winnet/ui/winnet_page.h"

namespace tralbex {
namespace {

class ScriptedNetwork : public winnet::NetworkBrowser {
 public:
  winnet::PasswordProvider ask;
  const RunState* state = nullptr;
  bool hang = false;  // the workgroup never answers until a stop
  bool List(const winnet::NetResource* container, std::vector<winnet::NetResource>& entries, std::string& error) override {
    entries.clear();
    std::string url = container ? container->url : "";
    if (url.empty()) {
      winnet::NetResource provider;
      provider.provider = "SMB/CIFS network";
      provider.container = true;
      provider.url = "smb://";
      entries.push_back(provider);
    } else if (url == "smb://") {
      winnet::NetResource wg;
      wg.remoteName = "TBXTEST";
      wg.type = winnet::DisplayType::Domain;
      wg.container = true;
      wg.url = "smb://TBXTEST";
      entries.push_back(wg);
    } else if (url == "smb://TBXTEST") {
      while (hang && state->load() != StopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      winnet::NetResource server;
      server.remoteName = "\\\\ALPHA";
      server.type = winnet::DisplayType::Server;
      server.container = true;
      server.url = "smb://ALPHA";
      entries.push_back(server);
    } else if (url == "smb://ALPHA") {
      std::string password;
      if (!ask || !ask("tbxuser", "ALPHA", password) || password != "s3cret") {
        error = "access denied";
        return false;
      }
      winnet::NetResource share;
      share.remoteName = "\\\\ALPHA\\public";
      share.type = winnet::DisplayType::Share;
      entries.push_back(share);
    }
    return true;
  }
  std::string ResolveServer(std::string_view) override { return "10.77.0.1"; }
};

struct PageFixture {
  MemorySettingsStore settings;
  PageServices services{settings};
  std::unique_ptr<CToolMisc> page;
  bool hang = false;
  std::thread::id promptThread;
  QString promptUser, promptServer;

  void Make() {
    page = std::make_unique<CToolMisc>(services);
    page->SetBackendForTesting(
        [this](const winnet::Credentials&, winnet::PasswordProvider ask, const RunState* state) {
          auto network = std::make_unique<ScriptedNetwork>();
          network->ask = std::move(ask);
          network->state = state;
          network->hang = hang;
          return network;
        },
        winnet::ServerQuery{winnet::QueryLoad::Loaded, [](const std::string& name, winnet::ServerInfo& info) {
                              if (name != "ALPHA") return 1003u;
                              info = {"ALPHA", 6, 1, 0x3, "Alpha test server"};
                              return 0u;
                            }});
    page->SetPasswordPromptForTesting([this](const QString& user, const QString& server, QString& password) {
      promptThread = std::this_thread::get_id();
      promptUser = user;
      promptServer = server;
      password = QStringLiteral("s3cret");
      return true;
    });
    page->resize(800, 400);
    page->show();
    page->EnsureInitialized();
  }
  bool WaitIdle(int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (page->RunState.load() != Idle && t.elapsed() < ms) QTest::qWait(10);
    QTest::qWait(30);
    return page->RunState.load() == Idle;
  }
  QString Output() const { return page->findChild<QPlainTextEdit*>("output")->toPlainText(); }
  void Run(const QString& text) {
    page->HostCombo()->setEditText(text);
    page->PressStart();
    ASSERT_TRUE(WaitIdle());
  }
};

TEST(WinNetPage, TheComboHoldsTheSortedCategoriesAndAnEmptyTextWalksAll) {
  PageFixture f;
  f.Make();
  QComboBox* combo = f.page->HostCombo();
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  EXPECT_EQ(items, (QStringList{"all", "domains", "networks", "servers", "shares"}));
  EXPECT_EQ(combo->currentText(), "all");

  f.page->findChild<QLineEdit*>("user")->setText("tbxuser");
  f.Run("");
  EXPECT_EQ(combo->currentText(), "all");
  EXPECT_EQ(f.Output(), "SMB/CIFS network\nTBXTEST\n\\\\ALPHA = 10.77.0.1\n\\\\ALPHA\\public\n");
  EXPECT_EQ(f.page->JobTitle, "WinNet all");
  // The password was asked for on the GUI thread, for the user the page names.
  EXPECT_EQ(f.promptThread, std::this_thread::get_id());
  EXPECT_EQ(f.promptUser, "tbxuser");
  EXPECT_EQ(f.promptServer, "ALPHA");
  EXPECT_EQ(f.settings.ReadTextSetting("WinNet", "User", ""), "tbxuser");
  EXPECT_FALSE(f.page->Animating());
  EXPECT_EQ(f.page->StartButton()->text(), "&Start");
}

TEST(WinNetPage, ACategoryInAnyCaseAndAServerName) {
  PageFixture f;
  f.Make();
  f.Run("SERVERS");
  EXPECT_EQ(f.Output(), "\\\\ALPHA = 10.77.0.1\n");
  f.Run("ALPHA");
  EXPECT_EQ(f.Output(), "ALPHA\nWinNet Version 6.1\n  Workstation\n  Server\nAlpha test server\ncompleted\n");
  f.Run("NOSUCH");
  EXPECT_EQ(f.Output(), "Failed to get info. 1003\ncompleted\n");
  f.Run("two words");
  EXPECT_EQ(f.Output(), "Invalid server name \"two words\"\ncompleted\n");
}

TEST(WinNetPage, StopEndsAWalkThatWaitsOnAServer) {
  PageFixture f;
  f.hang = true;
  f.Make();
  f.page->HostCombo()->setEditText("all");
  f.page->PressStart();
  QTest::qWait(100);
  EXPECT_EQ(f.page->RunState.load(), Running);
  EXPECT_EQ(f.page->StartButton()->text(), "&Stop");
  QElapsedTimer t;
  t.start();
  f.page->PressStart();
  ASSERT_TRUE(f.WaitIdle(2000));
  EXPECT_LT(t.elapsed(), 1000);
  EXPECT_FALSE(f.Output().contains("public"));
}

}  // namespace
}  // namespace tralbex
