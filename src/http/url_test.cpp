#include "http/url.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace tralbex {
namespace {

TEST(SplitUrl, AcceptedForms) {
  struct Case {
    const char* what;
    const char* url;
    bool https;
    const char* host;
    uint16_t port;
    const char* path;
    const char* hostHeader;
  };
  const Case cases[] = {
      {"only a host name", "example.test", false, "example.test", 80, "/", "example.test"},
      {"scheme, port and path", "http://example.test:8080/a/b.html", false, "example.test", 8080, "/a/b.html",
       "example.test:8080"},
      {"scheme in upper case", "HTTP://Example.test/x", false, "Example.test", 80, "/x", "Example.test"},
      {"https takes 443", "https://secure.test/", true, "secure.test", 443, "/", "secure.test"},
      {"https with its own port", "HTTPS://secure.test:8443/p", true, "secure.test", 8443, "/p",
       "secure.test:8443"},
      {"default port written out", "http://h.test:80/", false, "h.test", 80, "/", "h.test"},
      {"leading // without scheme", "//h.test/q", false, "h.test", 80, "/q", "h.test"},
      {"dotted address", "10.1.2.3", false, "10.1.2.3", 80, "/", "10.1.2.3"},
      {"empty port means the default", "http://h.test:/", false, "h.test", 80, "/", "h.test"},
      {"query after the host", "http://h.test?a=1", false, "h.test", 80, "/?a=1", "h.test"},
      {"fragment dropped", "http://h.test/p#frag", false, "h.test", 80, "/p", "h.test"},
      {"blanks around the URL", "  http://h.test/ \t", false, "h.test", 80, "/", "h.test"},
      {"blank in the path is encoded", "http://h.test/a b", false, "h.test", 80, "/a%20b", "h.test"},
      {"CR LF in the path cannot add headers", "http://h.test/a\r\nX-Evil: 1", false, "h.test", 80,
       "/a%0D%0AX-Evil:%201", "h.test"},
      {"bytes above 127 are encoded", "http://h.test/\xC3\xA9", false, "h.test", 80, "/%C3%A9", "h.test"},
  };
  for (const auto& c : cases) {
    HttpUrl url = SplitUrl(c.url);
    ASSERT_TRUE(url.ok) << c.what << ": " << url.error;
    EXPECT_EQ(url.https, c.https) << c.what;
    EXPECT_EQ(url.host, c.host) << c.what;
    EXPECT_EQ(url.port, c.port) << c.what;
    EXPECT_EQ(url.path, c.path) << c.what;
    EXPECT_EQ(url.hostHeader, c.hostHeader) << c.what;
    EXPECT_FALSE(url.hadUserInfo) << c.what;
  }
}

TEST(SplitUrl, UserInformationIsDroppedAndNeverShown) {
  struct Case {
    const char* url;
    bool hadUserInfo;
    const char* host;
    const char* display;
    const char* given;  // what the history and the JSON document keep
  };
  const Case cases[] = {
      {"http://alice:s3cret@h.test:8080/x", true, "h.test", "h.test:8080/x", "http://h.test:8080/x"},
      {" alice:s3cret@h.test ", true, "h.test", "h.test/", "h.test"},
      {"https://a@b:s3cret@h.test/p?q", true, "h.test", "h.test/p?q", "https://h.test/p?q"},
      {"http://h.test/mail@s3cret", false, "h.test", "h.test/mail@s3cret", "http://h.test/mail@s3cret"},
  };
  for (const auto& c : cases) {
    HttpUrl url = SplitUrl(c.url);
    ASSERT_TRUE(url.ok) << c.url << ": " << url.error;
    EXPECT_EQ(url.hadUserInfo, c.hadUserInfo) << c.url;
    EXPECT_EQ(url.host, c.host) << c.url;
    EXPECT_EQ(url.display, c.display) << c.url;
    EXPECT_EQ(url.given, c.given) << c.url;
    if (c.hadUserInfo) {
      EXPECT_EQ(url.hostHeader.find("s3cret"), std::string::npos) << c.url;
      EXPECT_EQ(url.path.find("s3cret"), std::string::npos) << c.url;
    }
  }
}

TEST(SplitUrl, RefusedForms) {
  struct Case {
    const char* what;
    std::string url;
    const char* reason;  // part of the message
  };
  const Case cases[] = {
      {"empty", "   ", "No URL"},
      {"10 KB", "http://h.test/" + std::string(10240, 'a'), "longer than 2048"},
      {"port 0", "http://h.test:0/", "Invalid port \"0\""},
      {"port 99999", "http://h.test:99999/", "Invalid port \"99999\""},
      {"port of letters", "http://h.test:http/", "Invalid port \"http\""},
      {"unknown scheme", "ftp://h.test/file", "Unsupported scheme \"ftp\""},
      {"blank in the host", "http://h test/", "Invalid host name"},
      {"no host", "http:///path", "no host"},
      {"host of 300 characters", "http://" + std::string(300, 'h') + "/", "longer than 255"},
      {"IPv6 literal", "http://[::1]/", "Invalid host name"},
  };
  for (const auto& c : cases) {
    HttpUrl url = SplitUrl(c.url);
    EXPECT_FALSE(url.ok) << c.what;
    EXPECT_NE(url.error.find(c.reason), std::string::npos) << c.what << ": " << url.error;
    EXPECT_LT(url.error.size(), 200u) << c.what << ": a message stays one short line";
  }
}

}  // namespace
}  // namespace tralbex

namespace tralbex {
namespace {

// tralbex-cli http refuses a URL it cannot fetch before touching the network, with status 2 and the
// reason on standard error.
TEST(HttpCli, RefusedUrlsAreUsageErrors) {
  const char* bin = std::getenv("TRALBEX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"http ftp://h.test/file", "Unsupported scheme \"ftp\""},
      {"http http://h.test:99999/", "Invalid port \"99999\""},
      {"http 'http://h test/'", "Invalid host name"},
      {"http --raw --formatted http://h.test/", "choose one of --raw, --formatted and --interpreted"},
  };
  const std::string err = ::testing::TempDir() + "/http_cli.err";
  for (const auto& c : cases) {
    const std::string command = std::string(bin) + "/tralbex-cli " + c.args + " >/dev/null 2>" + err;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.args;
    EXPECT_EQ(WEXITSTATUS(status), 2) << c.args;
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.message), std::string::npos) << c.args << ": " << text;
  }
}

// The JSON document names the URL it fetched, but never the password given in it.
TEST(HttpCli, JsonDocumentLeavesThePasswordOut) {
  const char* bin = std::getenv("TRALBEX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  const std::string out = ::testing::TempDir() + "/http_cli_json.out";
  // Nothing listens on port 1 of the loopback address: the run fails at once, and still writes its document.
  const std::string command = "XDG_CONFIG_HOME=" + ::testing::TempDir() + " " + std::string(bin) +
                              "/tralbex-cli --json http 'http://bob:hunter2@127.0.0.1:1/x' --timeout 1 >" + out +
                              " 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"url\": \"http://127.0.0.1:1/x\""), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

}  // namespace
}  // namespace tralbex
