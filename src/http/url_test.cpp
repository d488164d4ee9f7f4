#include "http/url.h"

#include <gtest/gtest.h>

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
  HttpUrl url = SplitUrl("http://alice:s3cret@h.test:8080/x");
  ASSERT_TRUE(url.ok);
  EXPECT_TRUE(url.hadUserInfo);
  EXPECT_EQ(url.host, "h.test");
  EXPECT_EQ(url.port, 8080);
  EXPECT_EQ(url.display, "h.test:8080/x");
  EXPECT_EQ(url.hostHeader.find("s3cret"), std::string::npos);
  EXPECT_EQ(url.path.find("s3cret"), std::string::npos);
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
