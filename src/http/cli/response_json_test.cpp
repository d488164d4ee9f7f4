#include "http/cli/response_json.h"

#include <gtest/gtest.h>

namespace tralbex::cli {
namespace {

TEST(SplitHttpResponse, FieldsByNameAndTheBody) {
  const struct {
    const char* what;
    std::string_view response;
    const char* headers;
    std::string_view body;
  } cases[] = {
      {"CR LF", "HTTP/1.1 200 OK\r\nContent-Type:  text/html \r\nX-A: 1\r\n\r\n<p>a</p>\r\n",
       R"({"content-type": "text/html", "x-a": "1"})", "<p>a</p>\r\n"},
      {"bare LF", "HTTP/1.0 404 Not Found\nServer: t\n\nmissing", R"({"server": "t"})", "missing"},
      {"repeated fields are joined", "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n\r\n",
       R"({"set-cookie": "a=1, b=2"})", ""},
      {"a line without a colon is skipped", "HTTP/1.1 200 OK\r\nnonsense\r\nA: b:c\r\n\r\nx",
       R"({"a": "b:c"})", "x"},
      {"the header never ends", "HTTP/1.1 200 OK\r\nA: 1\r\n", R"({"a": "1"})", ""},
      {"nothing", "", "{}", ""},
      {"a body with a blank line of its own", "HTTP/1.1 200 OK\r\n\r\none\n\ntwo", "{}", "one\n\ntwo"},
  };
  for (const auto& c : cases) {
    Json headers;
    std::string_view body = "unset";
    SplitHttpResponse(c.response, headers, body);
    EXPECT_EQ(headers, Json::parse(c.headers)) << c.what;
    EXPECT_EQ(body, c.body) << c.what;
  }
}

TEST(SplitHttpResponse, BytesThatAreNotUtf8StillMakeADocument) {
  Json headers;
  std::string_view body;
  SplitHttpResponse("HTTP/1.1 200 OK\r\nX-\xff: caf\xe9\r\n\r\n", headers, body);
  EXPECT_EQ(headers, Json::parse(R"({"x-\ufffd": "caf\ufffd"})"));
}

}  // namespace
}  // namespace tralbex::cli
