// GUI tests of the HTML page against a scripted server on loopback, driven offscreen.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "gui/gui_test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>
#include <memory>
#include <thread>

#include "http/ui/html_page.h"
#include "net/errors.h"
#include "net/settings.h"

namespace tralbex {
namespace {

using ::tralbex::testing::WaitFor;

const std::string kPage =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
    "<html><body><h1>Tralbex</h1><p>Fish &amp; chips<br>for <b>two</b>.</p><script>var x = 1;</script></body></html>";

// Serves kPage (or holds the line open) to each connection, one at a time, until it goes.
class PageServer {
 public:
  explicit PageServer(bool silent = false) : silent_(silent) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(listener_.get(), 4);
    thread_ = std::thread([this] {
      while (true) {
        Socket c(::accept(listener_.get(), nullptr, nullptr));
        if (!c.valid()) return;
        char buffer[2048];
        ::recv(c.get(), buffer, sizeof buffer, 0);
        if (silent_) {
          ::recv(c.get(), buffer, sizeof buffer, 0);  // until the client goes
          continue;
        }
        ::send(c.get(), kPage.data(), kPage.size(), MSG_NOSIGNAL);
      }
    });
  }
  ~PageServer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/index.html").arg(port_); }

 private:
  bool silent_;
  Socket listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

class HtmlPageTest : public ::testing::Test {
 protected:
  void SetUp() override { services = std::make_unique<PageServices>(store); }
  void TearDown() override {
    if (page) page->ShutdownWorkers();
    page.reset();
  }
  CToolHtml* Open() {
    page = std::make_unique<CToolHtml>(*services);
    page->resize(700, 450);
    page->EnsureInitialized();
    return page.get();
  }
  template <typename T>
  T* Find(const char* name) {
    return page->findChild<T*>(QString::fromLatin1(name));
  }
  // Presses Start and waits for the fetch to end.
  bool Fetch(const QString& url) {
    page->HostCombo()->setEditText(url);
    page->PressStart();
    // The output reaches the window through queued calls: wait for it too, not only for the end.
    return WaitFor([this] {
      return page->RunState.load() == Idle && !page->Animating() && !page->Output()->toPlainText().isEmpty();
    });
  }
  MemorySettingsStore store;
  std::unique_ptr<PageServices> services;
  std::unique_ptr<CToolHtml> page;
};

TEST_F(HtmlPageTest, DefaultFlagChoosesTheHiddenInterpretedView) {
  Open();
  EXPECT_TRUE(Find<QRadioButton>("raw")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>("interpreted")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>("interpreted")->isHidden());
  EXPECT_EQ(page->ModeBits(), kHttpInterpreted);
  EXPECT_EQ(Find<QLineEdit>("timeout")->text(), "20");

  PageServer server;
  ASSERT_TRUE(Fetch(server.Url()));
  EXPECT_EQ(page->Output()->toPlainText().toStdString(), "Tralbex\nFish & chips\nfor two.\n");
  EXPECT_EQ(page->JobTitle.find("HTML, 127.0.0.1:"), 0u);
  EXPECT_EQ(page->HostCombo()->itemText(0), server.Url());
  EXPECT_EQ(store.ReadIntSetting("HTML", "Flag", -1), kHttpInterpreted);
  EXPECT_EQ(page->StartButton()->text(), "&Start");
  EXPECT_EQ(page->StatusLine()->text(), "HTTP/1.0 200 OK");
}

TEST_F(HtmlPageTest, EachViewAndHeaderOnly) {
  struct Case {
    const char* what;
    const char* click;  // radio button picked
    bool head;
    int flag;
    std::string starts;  // the output's beginning
  };
  const Case cases[] = {
      {"raw", "raw", false, 0, "HTTP/1.0 200 OK\nContent-Type: text/html\n\n<html><body>"},
      {"formatted", "formatted", false, kHttpFormatted, "HTTP/1.0 200 OK\nContent-Type: text/html\n\n<html>\n<body>\n<h1>"},
      {"raw, header only", "raw", true, kHttpHeadOnly, "HTTP/1.0 200 OK"},
  };
  PageServer server;
  for (const auto& c : cases) {
    Open();
    Find<QRadioButton>(c.click)->click();
    Find<QCheckBox>("headOnly")->setChecked(c.head);
    EXPECT_EQ(page->ModeBits(), c.flag) << c.what;
    ASSERT_TRUE(Fetch(server.Url())) << c.what;
    EXPECT_TRUE(page->Output()->toPlainText().toStdString().starts_with(c.starts))
        << c.what << ":\n" << page->Output()->toPlainText().toStdString();
    EXPECT_EQ(store.ReadIntSetting("HTML", "Flag", -1), c.flag) << c.what;
    EXPECT_FALSE(Find<QRadioButton>("interpreted")->isChecked()) << c.what;
  }
}

TEST_F(HtmlPageTest, TimeoutClampsAndBadUrls) {
  Open();
  struct Case {
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {{"0", "1"}, {"-7", "1"}, {"abc", "1"}, {"99999", "3600"}};
  for (const auto& c : cases) {
    Find<QLineEdit>("timeout")->setText(QString::fromLatin1(c.typed));
    page->HostCombo()->setEditText(QStringLiteral("ftp://h.test/"));
    page->PressStart();
    EXPECT_EQ(Find<QLineEdit>("timeout")->text(), c.shown) << c.typed;
    EXPECT_EQ(page->RunState.load(), Idle);
  }
  EXPECT_TRUE(page->Output()->toPlainText().contains("Unsupported scheme \"ftp\""));
  EXPECT_EQ(store.ReadIntSetting("HTML", "Timeout", -1), 3600);

  page->Output()->clear();
  page->HostCombo()->setEditText(QStringLiteral("http://bob:hunter2@h.test:99999/"));
  page->PressStart();
  EXPECT_TRUE(page->Output()->toPlainText().contains("Invalid port \"99999\""));
  EXPECT_FALSE(page->Output()->toPlainText().contains("hunter2"));
}

TEST_F(HtmlPageTest, PasswordInTheUrlIsNeitherShownNorStored) {
  PageServer server;
  Open();
  Find<QRadioButton>("raw")->click();  // the Interpreted view empties the window for the page's text
  QString url = server.Url();
  url.replace(QStringLiteral("http://"), QStringLiteral("http://bob:hunter2@"));
  ASSERT_TRUE(Fetch(url));
  EXPECT_TRUE(page->Output()->toPlainText().startsWith("The user name and password in the URL are not used.\nHTTP/1.0 200 OK"))
      << page->Output()->toPlainText().toStdString();
  EXPECT_FALSE(page->Output()->toPlainText().contains("hunter2"));
  EXPECT_EQ(page->HostCombo()->itemText(0), server.Url());
  EXPECT_EQ(store.ReadTextSetting("HTML", "Name0", ""), server.Url().toStdString());
  EXPECT_EQ(page->JobTitle.find("hunter2"), std::string::npos);
}

TEST_F(HtmlPageTest, StopEndsASilentServerAtOnce) {
  PageServer server(true);
  Open();
  Find<QLineEdit>("timeout")->setText("30");
  page->HostCombo()->setEditText(server.Url());
  page->PressStart();
  ASSERT_TRUE(WaitFor([this] { return page->StartButton()->text() == "&Stop"; }, 3000));
  page->PressStart();  // Stop
  EXPECT_TRUE(WaitFor([this] { return page->RunState.load() == Idle && !page->Animating(); }, 1500));
  EXPECT_EQ(page->StartButton()->text(), "&Start");
  EXPECT_EQ(page->StatusLine()->text(), "Stopped");
}

}  // namespace
}  // namespace tralbex

namespace tralbex {
namespace {

// With TRALBEX_SCREENSHOT_DIR set, renders the page in Interpreted view after a fetch into html_page.png.
TEST_F(HtmlPageTest, Picture) {
  const char* dir = std::getenv("TRALBEX_SCREENSHOT_DIR");
  if (dir == nullptr) GTEST_SKIP() << "TRALBEX_SCREENSHOT_DIR not set";
  PageServer server;
  Open();
  page->resize(820, 480);
  ASSERT_TRUE(Fetch(server.Url()));
  page->show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(page->grab().save(QString::fromLocal8Bit(dir) + "/html_page.png"));
}

}  // namespace
}  // namespace tralbex
