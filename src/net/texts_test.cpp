#include "net/texts.h"

#include <gtest/gtest.h>

namespace tralbex {
namespace {

TEST(ErrorText, NumbersAndFallbacks) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {10060, "Timed Out"},       {10004, "Timed out"},   {11050, "IP_GENERAL_FAILURE"},
      {5, "[5]"},                 {12, "[12]"},           {0, "[0]"},
      {-1, "[-1]"},               {11022, "[11022]"},     {10013, "WSAEACCES"},
      {11013, "TTL expired during transit"},              {11001, "Host name not resolved"},
      // A string id that is not an error number never shows as an error text.
      {1235, "[1235]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

TEST(LoadText, MissingIdGivesCutFallback) {
  char buffer[16];
  EXPECT_EQ(LoadText(9999, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "9999 DEBUG - Un");
  char one[1] = {'x'};
  EXPECT_EQ(LoadText(10004, one, 1), 1);
  EXPECT_STREQ(one, "");
  EXPECT_EQ(LoadText(10004, one, 0), 0);
}

TEST(FormatTemplate, Inserts) {
  struct Case {
    const char* what;
    const char* tmpl;
    std::initializer_list<FormatArg> args;
    const char* out;
  };
  static const std::string kLong(600, 'z');
  const Case cases[] = {
      {"ping line", "ping %1!-18s! packet %2!-12u! round trip time = %3!-u! ms.  successful\r\n",
       {Arg("10.0.0.1"), Arg(3u), Arg(12u)},
       "ping 10.0.0.1           packet 3            round trip time = 12 ms.  successful\r\n"},
      {"plain insert is text", "a %1 b", {Arg("x")}, "a x b"},
      {"reused and reordered", "%2-%1-%2", {Arg("a"), Arg("b")}, "b-a-b"},
      {"percent sign", "%1!u!%% lost", {Arg(66u)}, "66% lost"},
      {"signed", "retcode = %1!-d! (%2)", {Arg(-1), Arg("[-1]")}, "retcode = -1 ([-1])"},
      {"long modifier", "%1!ld!", {Arg(123456789L)}, "123456789"},
      {"unsigned 32-bit", "%1!u!", {Arg(-1)}, "4294967295"},
      {"hex width", "%1!04X!", {Arg(255u)}, "00FF"},
      {"line breaks kept", "a\r\nb\n", {}, "a\r\nb\n"},
      {"two-digit position", "%10", {Arg(1), Arg(2), Arg(3), Arg(4), Arg(5), Arg(6), Arg(7), Arg(8), Arg(9), Arg("ten")}, "ten"},
      {"long text", "%1", {Arg(kLong)}, nullptr},
  };
  for (const auto& c : cases) {
    std::string out = "unchanged";
    ASSERT_EQ(FormatTemplate(out, c.tmpl, c.args), 1) << c.what;
    if (c.out) {
      EXPECT_EQ(out, c.out) << c.what;
    } else {
      EXPECT_EQ(out.size(), 600u) << c.what;
    }
  }
}

TEST(FormatTemplate, FailuresLeaveOutputUnchanged) {
  struct Case {
    const char* what;
    const char* tmpl;
    std::initializer_list<FormatArg> args;
  };
  const Case cases[] = {
      {"missing argument", "%2", {Arg(1)}},
      {"unknown conversion", "%1!n!", {Arg(1)}},
      {"unclosed conversion", "%1!u", {Arg(1)}},
      {"trailing percent", "abc%", {}},
      {"%0 is no insert", "%0", {Arg(1)}},
      {"number for a text conversion is fine but text for a number is not", "%1!d!", {Arg("x")}},
      {"star width", "%1!*d!", {Arg(1)}},
  };
  for (const auto& c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(FormatTemplate(out, c.tmpl, c.args), 0) << c.what;
    EXPECT_EQ(out, "unchanged") << c.what;
  }
}

TEST(FormatPrintfText, FillsConversionsInOrder) {
  EXPECT_EQ(FormatPrintfText(57714, {"host.test", "3", "5000", "56", "0", "Thu Dec 17"}),
            "Ping host.test 3/5000/56/0; Start time Thu Dec 17\r\n");
  EXPECT_EQ(FormatPrintfText(11297, {"host.test"}), "looking up host.test\r\n");
  EXPECT_EQ(FormatPrintfText(57713, {}), "Ping ") << "missing arguments insert nothing";
}

}  // namespace
}  // namespace tralbex
