// tralbex-cli http and the fetch engine against Debian's nginx on a test host: plain HTTP in each view,
// HEAD, the Host header choosing a name-based virtual host, HTTPS with a test CA trusted through
// SSL_CERT_FILE, the CAFile setting and --ca-file, and a self-signed certificate refused, then accepted
// with --insecure.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "http/http_fetch.h"
#include "web_hosts.h"

namespace tralbex::testing {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HttpNginx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!NetnsAvailable() || FindProgram("nginx").empty() || FindProgram("openssl").empty()) return;
    hosts_ = new WebHosts();
  }
  static void TearDownTestSuite() {
    delete hosts_;
    hosts_ = nullptr;
  }
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    TRALBEX_REQUIRE_PROGRAM("nginx");
    TRALBEX_REQUIRE_PROGRAM("openssl");
    ASSERT_NE(hosts_, nullptr);
    ASSERT_TRUE(hosts_->Ok()) << hosts_->Error();
  }
  static WebHosts* hosts_;
};
WebHosts* HttpNginx::hosts_ = nullptr;

struct CliCase {
  const char* what;
  std::vector<std::string> args;
  std::vector<std::string> env;
  int status;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

void Check(const WebHosts& hosts, const CliCase& c) {
  RunResult r = hosts.Cli(c.args, c.env, 30);
  EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
  for (const auto& text : c.present) EXPECT_NE(r.output.find(text), std::string::npos) << c.what << ": " << text << "\n" << r.output;
  for (const auto& text : c.absent) EXPECT_EQ(r.output.find(text), std::string::npos) << c.what << ": " << text << "\n" << r.output;
}

TEST_F(HttpNginx, PlainHttpViewsAndHead) {
  const std::string url = "http://10.20.0.2/index.html";
  const CliCase cases[] = {
      {"interpreted: the text, no tags, no header, no script",
       {"http", url, "--interpreted"}, {}, 0,
       {"Default site\nTralbex test page\nFish & chips <fresh>\ncaf<195><169> open daily.\n"},
       {"<html>", "HTTP/1.1", "Server:", "not shown", "color: black"}},
      {"raw: header and tags as received", {"http", url, "--raw"}, {}, 0,
       {"HTTP/1.1 200 OK\r\n", "Server: nginx", "<b>open</b>\n"}, {}},
      {"formatted: a line per opening tag", {"http", url, "--formatted"}, {}, 0,
       {"HTTP/1.1 200 OK\n", "\n<body>\n<h1>Tralbex test page</h1>\n<p>Fish"}, {}},
      {"head: the header only", {"http", url, "--head", "--raw"}, {}, 0,
       {"HTTP/1.1 200 OK\r\n", "Content-Length: "}, {"<html>"}},
      {"not found is still an answer", {"http", "http://10.20.0.2/missing", "--raw"}, {}, 0,
       {"HTTP/1.1 404 Not Found"}, {}},
      {"nothing listens on the port", {"http", "http://10.20.0.2:81/", "--timeout", "2"}, {}, 1,
       {"Failed to connect to 10.20.0.2 port 81: Connection Refused"}, {}},
      {"time-out 0 is raised to 1 s", {"http", url, "--timeout", "0"}, {}, 0,
       {"time-out set to 1 s", "Tralbex test page"}, {}},
  };
  for (const auto& c : cases) Check(*hosts_, c);
}

TEST_F(HttpNginx, HostHeaderChoosesTheVirtualHost) {
  const CliCase cases[] = {
      {"by name: the virtual host", {"http", "http://vhost.test/", "--interpreted"}, {}, 0,
       {"Virtual host vhost.test answers."}, {"Tralbex test page"}},
      {"by address: the default site", {"http", "http://10.20.0.2/", "--interpreted"}, {}, 0,
       {"Tralbex test page"}, {"Virtual host"}},
      {"another name: the default site", {"http", "http://plain.test/", "--interpreted"}, {}, 0,
       {"Tralbex test page"}, {"Virtual host"}},
  };
  for (const auto& c : cases) Check(*hosts_, c);
}

TEST_F(HttpNginx, HttpsWithTheTestCa) {
  const std::string ca = "SSL_CERT_FILE=" + hosts_->CaFile();
  const CliCase cases[] = {
      {"trusted through SSL_CERT_FILE", {"http", "https://secure.test/", "--interpreted"}, {ca}, 0,
       {"TLS: TLSv1.", ", cipher ", "Certificate subject: CN=secure.test", "Certificate issuer: CN=Tralbex Test CA",
        "Certificate expires: ", "Tralbex test page"},
       {"verify failed"}},
      {"the system store alone does not know the CA", {"http", "https://secure.test/"}, {}, 1,
       {"certificate verify failed: unable to get local issuer certificate"}, {"Tralbex test page"}},
      {"trusted through --ca-file", {"http", "https://secure.test/", "--ca-file", hosts_->CaFile()}, {}, 0,
       {"Certificate subject: CN=secure.test", "Tralbex test page"}, {}},
      {"the name must match the certificate", {"http", "https://10.20.0.2/"}, {ca}, 1,
       {"certificate verify failed: IP address mismatch"}, {"Tralbex test page"}},
  };
  for (const auto& c : cases) Check(*hosts_, c);
}

TEST_F(HttpNginx, CaFileSettingOfThePage) {
  // The page's "CAFile" setting, read from the user's settings file as the page writes it.
  const std::string config = hosts_->Dir() + "/config";
  ::tralbex::testing::Run({"mkdir", "-p", config + "/Orvalent"});
  {
    std::ofstream ini(config + "/Orvalent/tralbex.ini");
    ini << "[HTML]\nCAFile=" << hosts_->CaFile() << "\n";
  }
  RunResult r = hosts_->Cli({"http", "https://secure.test/", "--interpreted"}, {}, 30);
  std::remove((config + "/Orvalent/tralbex.ini").c_str());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Tralbex test page"), std::string::npos) << r.output;

  // The engine the page runs, with the setting's value, on a thread inside the client's namespace.
  StringOutput output, notes;
  RunState state{Running};
  HttpRequest request;
  request.url = SplitUrl("https://secure.test/index.html");
  request.output = &output;
  request.notes = &notes;
  request.stop = &state;
  request.mode = kHttpInterpreted;
  request.timeout = 5;
  request.tls.caFile = hosts_->CaFile();
  request.url.host = kWebServer;  // the thread keeps the host's /etc/hosts: connect by address ...
  HttpOutcome outcome = HttpOutcome::kStopped;
  hosts_->Client().RunInside([&] { outcome = RunHttpFetch(request); });
  // ... so the certificate's name does not match the address, which is what verification must say.
  EXPECT_EQ(outcome, HttpOutcome::kTlsFailed);
  EXPECT_NE(notes.Text().find("certificate verify failed: IP address mismatch"), std::string::npos) << notes.Text();
}

TEST_F(HttpNginx, SelfSignedRefusedThenAcceptedWithInsecure) {
  const std::string ca = "SSL_CERT_FILE=" + hosts_->CaFile();
  const CliCase cases[] = {
      {"refused", {"http", "https://self.test:8443/"}, {ca}, 1,
       {"certificate verify failed: self-signed certificate"}, {"Tralbex test page", "TLS: "}},
      {"accepted with --insecure", {"http", "https://self.test:8443/", "--insecure"}, {ca}, 0,
       {"TLS: TLSv1.", "Certificate subject: CN=self.test",
        "Certificate not verified (ignored): self-signed certificate", "Tralbex test page"},
       {}},
  };
  for (const auto& c : cases) Check(*hosts_, c);
}

TEST_F(HttpNginx, RawKeepsTheBytesAndPutsTlsLinesOnStandardError) {
  const std::string d = hosts_->Dir();
  const std::string cli = hosts_->Cli();
  for (const char* url : {"http://10.20.0.2/data.bin", "https://secure.test/data.bin"}) {
    RunResult r = hosts_->ClientSh("SSL_CERT_FILE=" + hosts_->CaFile() + " XDG_CONFIG_HOME=" + d + "/config " + cli +
                                   " http --raw " + url + " > " + d + "/raw.out 2> " + d + "/raw.err");
    ASSERT_EQ(r.status, 0) << url << "\n" << ReadFile(d + "/raw.err");
    const std::string out = ReadFile(d + "/raw.out");
    const std::string err = ReadFile(d + "/raw.err");
    const std::size_t body = out.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << url;
    EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK\r\n")) << url;
    EXPECT_TRUE(out.substr(body + 4) == ReadFile(d + "/www/data.bin")) << url << ": the body differs";
    EXPECT_EQ(out.find("TLS: "), std::string::npos) << url;
    if (std::string(url).starts_with("https")) {
      EXPECT_NE(err.find("TLS: TLSv1."), std::string::npos) << err;
    }
  }
}

}  // namespace
}  // namespace tralbex::testing
