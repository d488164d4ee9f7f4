// tralbex-cli http and the fetch engine against Debian's nginx on a test host: plain HTTP in each view,
// HEAD, the Host header choosing a name-based virtual host, HTTPS with a test CA trusted through
// SSL_CERT_FILE, the CAFile setting and --ca-file, and a self-signed certificate refused, then accepted
// with --insecure.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "http/http_fetch.h"
#include "cli_json.h"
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
       {"Default site\nTralbex test page\nFish & chips <fresh>\ncaf\xc3\xa9 open daily.\n"},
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

  // The engine the page runs, with and without the setting's value, on a thread inside the client's
  // namespace. That thread keeps this host's /etc/hosts, so the target is given by address while the
  // name secure.test is what TLS asks for and checks.
  for (bool withCaFile : {true, false}) {
    StringOutput output, notes;
    RunState state{Running};
    HttpRequest request;
    request.url = SplitUrl("https://secure.test/index.html");
    request.output = &output;
    request.notes = &notes;
    request.stop = &state;
    request.mode = 0;
    request.timeout = 5;
    if (withCaFile) request.tls.caFile = hosts_->CaFile();
    request.target.sin_family = AF_INET;
    request.target.sin_port = htons(443);
    inet_pton(AF_INET, kWebServer, &request.target.sin_addr);
    HttpOutcome outcome = HttpOutcome::kStopped;
    hosts_->Client().RunInside([&] { outcome = HttpGet(request); });
    if (withCaFile) {
      EXPECT_EQ(outcome, HttpOutcome::kComplete) << notes.Text();
      EXPECT_NE(notes.Text().find("Certificate issuer: CN=Tralbex Test CA"), std::string::npos) << notes.Text();
      EXPECT_TRUE(output.Text().starts_with("HTTP/1.1 200 OK\r\n")) << output.Text();
    } else {
      EXPECT_EQ(outcome, HttpOutcome::kTlsFailed);
      EXPECT_NE(notes.Text().find("certificate verify failed: unable to get local issuer certificate"),
                std::string::npos)
          << notes.Text();
      EXPECT_EQ(output.Text(), "");
    }
  }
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

TEST_F(HttpNginx, JsonDocumentHasStatusHeadersAndBody) {
  const std::string ca = "SSL_CERT_FILE=" + hosts_->CaFile();
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    int code;             // 0: no response
    const char* method;
    std::string body;     // the whole body
    const char* message;  // in the outcome's message, for a failed run
  } cases[] = {
      {"get", {"--json", "http", "http://10.20.0.2/index.html"}, {}, 0, 200, "GET", kDefaultPage, ""},
      {"head", {"--json", "http", "http://10.20.0.2/index.html", "--head"}, {}, 0, 200, "HEAD", "", ""},
      {"https with the test CA", {"--json", "http", "https://secure.test/"}, {ca}, 0, 200, "GET", kDefaultPage, ""},
      {"not found is an answer", {"--json", "http", "http://10.20.0.2/missing"}, {}, 0, 404, "GET", "", ""},
      {"nothing listens", {"--json", "http", "http://10.20.0.2:81/", "--timeout", "2"}, {}, 1, 0, "GET", "",
       "Failed to connect to 10.20.0.2 port 81: Connection Refused"},
      {"self-signed refused", {"--json", "http", "https://self.test:8443/"}, {ca}, 1, 0, "GET", "",
       "self-signed certificate"},
  };
  for (const auto& c : cases) {
    RunResult r = hosts_->Cli(c.args, c.env, 30);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    CliJson doc = CheckCliDocument(r, "http", c.what);
    if (doc.is_discarded()) continue;
    const CliJson& s = doc["summary"];
    EXPECT_EQ(doc["inputs"]["method"], c.method) << c.what;
    EXPECT_TRUE(doc["inputs"]["timeout_s"].is_number_integer()) << c.what;
    if (c.code == 0) {
      EXPECT_TRUE(s["status_code"].is_null()) << c.what;
      EXPECT_NE(doc["outcome"]["message"].get<std::string>().find(c.message), std::string::npos) << c.what << "\n" << doc;
      continue;
    }
    EXPECT_EQ(s["status_code"], c.code) << c.what;
    EXPECT_EQ(s["status_line"].get<std::string>().rfind("HTTP/1.1 " + std::to_string(c.code) + " ", 0), 0u) << c.what;
    EXPECT_EQ(s["headers"].value("server", "").rfind("nginx", 0), 0u) << c.what << "\n" << s["headers"];
    if (c.code == 200) {
      EXPECT_EQ(s["headers"]["content-type"], "text/html") << c.what;
      EXPECT_EQ(s["headers"]["content-length"], std::to_string(std::string(kDefaultPage).size())) << c.what;
      EXPECT_EQ(s["body"], c.body) << c.what;
    }
    EXPECT_GT(s["bytes"].get<std::size_t>(), s["body"].get<std::string>().size()) << c.what << ": the header counts";
    EXPECT_EQ(s["body_truncated"], false) << c.what;
  }
  // Our own lines (TLS) are kept apart from the response.
  RunResult r = hosts_->Cli({"--json", "http", "https://secure.test/"}, {ca}, 30);
  CliJson doc = CliDocument(r);
  ASSERT_FALSE(doc.is_discarded()) << r.output;
  EXPECT_NE(doc["summary"]["notes"].get<std::string>().find("Certificate subject: CN=secure.test"), std::string::npos);
  EXPECT_EQ(doc["summary"]["body"].get<std::string>().find("TLS: "), std::string::npos);
}

}  // namespace
}  // namespace tralbex::testing
