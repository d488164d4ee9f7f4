#include "cli/registry.h"

#include <gtest/gtest.h>

namespace tralbex::cli {
namespace {

TEST(TerminalText, LineEndsAndControlBytes) {
  struct Case {
    const char* what;
    std::string in;
    bool crlf;
    std::string out;
  } cases[] = {
      {"CR LF becomes LF", "a\r\nb\r\n", false, "a\nb\n"},
      {"--crlf keeps CR LF", "a\r\nb", true, "a\r\nb"},
      {"bare CR dropped", "a\rb", false, "ab"},
      {"escape byte shown", std::string("x\x1b[2Jy"), false, "x<27>[2Jy"},
      {"high byte shown", std::string("\xff"), false, "<255>"},
      {"tab kept", "a\tb", false, "a\tb"},
      {"UTF-8 shown as text", "Jos\xc3\xa9\r\n", false, "Jos\xc3\xa9\n"},
      {"invalid UTF-8 shown as numbers", "Jos\xc3\r\n", false, "Jos<195>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalText(c.in, c.crlf), c.out) << c.what;
}

}  // namespace
}  // namespace tralbex::cli
