// GUI tests of the HTML page against a scripted server on loopback, driven offscreen.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gui/gui_test_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/ui/html_page.h"
#include "net/errors.h"
#include "net/output.h"
#include "net/settings.h"

namespace tralbex {
namespace {

using ::tralbex::testing::WaitFor;

const std::string kPage =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
    "<html><body><h1>Tralbex</h1><p>Fish &amp; chips<br>for <b>two</b>.</p><script>var x = 1;</script></body></html>";

// Serves kPage (or holds the line open) to each connection, one at a time, until it goes; with
// `filler`, that many more bytes of text lines follow the page.
class PageServer {
 public:
  explicit PageServer(bool silent = false, std::size_t filler = 0) : silent_(silent), filler_(filler) {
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
        std::string line(99, 'x');
        line += '\n';
        for (std::size_t sent = 0; sent < filler_; sent += line.size()) {
          if (::send(c.get(), line.data(), line.size(), MSG_NOSIGNAL) <= 0) break;
        }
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
  std::size_t filler_;
  Socket listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

// OpenSSL's test server on a loopback port with a self-signed certificate for 127.0.0.1; it answers
// each GET with its status page (-www).
class TlsServer {
 public:
  TlsServer() {
    std::string pattern = ::testing::TempDir() + "/html_tls_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                             " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                             dir_ + "/key.pem -out " + CertFile() + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    {
      Socket probe(::socket(AF_INET, SOCK_STREAM, 0));
      sockaddr_in a = Address(0);
      socklen_t len = sizeof a;
      ::bind(probe.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
      ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    const std::string accept = "127.0.0.1:" + std::to_string(port_);
    const std::string key = dir_ + "/key.pem", cert = CertFile();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);  // only async-signal-safe calls after fork
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(), "-cert", cert.c_str(),
               "-key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      Socket s(::socket(AF_INET, SOCK_STREAM, 0));
      sockaddr_in a = Address(port_);
      if (::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        ok_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TlsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  bool Ok() const { return ok_; }
  std::string CertFile() const { return dir_ + "/cert.pem"; }
  QString Url() const { return QStringLiteral("https://127.0.0.1:%1/").arg(port_); }

 private:
  static sockaddr_in Address(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  std::string dir_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ok_ = false;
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
  const QString shown = page->Output()->toPlainText();
  EXPECT_TRUE(shown.startsWith("The user name and password in the URL are not used.\nHTTP/1.0 200 OK"))
      << shown.toStdString();
  EXPECT_FALSE(page->Output()->toPlainText().contains("hunter2"));
  EXPECT_EQ(page->HostCombo()->itemText(0), server.Url());
  EXPECT_EQ(store.ReadTextSetting("HTML", "Name0", ""), server.Url().toStdString());
  EXPECT_EQ(page->JobTitle.find("hunter2"), std::string::npos);
}

TEST_F(HtmlPageTest, LongResponseKeepsTheWindowBounded) {
  PageServer server(false, std::size_t{1} << 20);  // some 37 times the window's cap
  Open();
  Find<QRadioButton>("raw")->click();
  ASSERT_TRUE(Fetch(server.Url()));
  const QString text = page->Output()->toPlainText();
  EXPECT_LE(static_cast<std::size_t>(text.size()), kOutputCap);
  // The last line of the body, then the fetch's blank closing line.
  EXPECT_TRUE(text.endsWith(QString(99, 'x') + "\n\n")) << text.right(200).toStdString();
  EXPECT_FALSE(text.contains("Tralbex")) << "the oldest text goes first";
  EXPECT_EQ(page->StatusLine()->text(), "HTTP/1.0 200 OK");
}

TEST_F(HtmlPageTest, HttpsShowsTheTlsLinesAboveTheResponseAndChecksTheCertificate) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
  TlsServer server;
  ASSERT_TRUE(server.Ok());
  struct Case {
    const char* what;
    int flag;        // the stored view; 2 is the hidden Interpreted one
    bool insecure;   // "Ignore certificate errors"
    bool caFile;     // the "CAFile" setting names the server's certificate
    std::vector<std::string> inOrder;  // texts the window shows, in this order
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"refused", 0, false, false, {"certificate verify failed: self-signed certificate"}, {"TLS: ", "HTTP/1.0"}},
      {"ignored", 0, true, false,
       {"TLS: TLSv1.", ", cipher ", "Certificate subject: CN=127.0.0.1", "Certificate issuer: CN=127.0.0.1",
        "Certificate expires: ", "Certificate not verified (ignored): self-signed certificate", "HTTP/1.0 200 ok"},
       {}},
      {"trusted through CAFile, formatted", kHttpFormatted, false, true,
       {"TLS: TLSv1.", "Certificate subject: CN=127.0.0.1", "HTTP/1.0 200 ok", "\n<HTML>"},
       {"not verified", "verify failed"}},
      {"interpreted: the page's text only", kHttpInterpreted, false, true, {"s_server"}, {"TLS: ", "HTTP/1.0"}},
  };
  for (const auto& c : cases) {
    store.WriteIntSetting("HTML", "Flag", c.flag);
    store.WriteTextSetting("HTML", "CAFile", c.caFile ? server.CertFile() : "");
    Open();
    Find<QCheckBox>("insecure")->setChecked(c.insecure);
    ASSERT_TRUE(Fetch(server.Url())) << c.what;
    const std::string text = page->Output()->toPlainText().toStdString();
    std::size_t at = 0;
    for (const auto& piece : c.inOrder) {
      const std::size_t found = text.find(piece, at);
      EXPECT_NE(found, std::string::npos) << c.what << ": " << piece << "\n" << text.substr(0, 600);
      if (found != std::string::npos) at = found + piece.size();
    }
    for (const auto& piece : c.absent) EXPECT_EQ(text.find(piece), std::string::npos) << c.what << ": " << piece;
    if (!c.insecure && !c.caFile) {
      EXPECT_EQ(page->StatusLine()->text().toStdString(), "certificate verify failed: self-signed certificate");
    }
  }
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
