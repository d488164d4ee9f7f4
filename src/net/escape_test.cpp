#include "net/escape.h"

#include <gtest/gtest.h>

#include "net/string_util.h"

namespace tralbex {
namespace {

TEST(EscapeText, RulesDifferOnPurpose) {
  struct Case {
    const char* what;
    std::string in;
    EscapeRule rule;
    std::string out;
  } cases[] = {
      {"one line: CR LF tab escaped", "a\r\n\tb", kEscapeOneLine, "a<13><10><9>b"},
      {"one line: UTF-8 escaped", "Jos\xc3\xa9", kEscapeOneLine, "Jos<195><169>"},
      {"one line: DEL escaped", "\x7f", kEscapeOneLine, "<127>"},
      {"server text: line ends and tab pass", "a\r\n\tb", kEscapeServerText, "a\r\n\tb"},
      {"server text: two-byte UTF-8 passes", "Jos\xc3\xa9 M\xc3\xbcller", kEscapeServerText,
       "Jos\xc3\xa9 M\xc3\xbcller"},
      {"server text: three and four bytes pass", "\xe2\x82\xac \xf0\x9f\x98\x80", kEscapeServerText,
       "\xe2\x82\xac \xf0\x9f\x98\x80"},
      {"server text: escape byte", "x\x1b[2J", kEscapeServerText, "x<27>[2J"},
      {"server text: lone continuation byte", "\xa9", kEscapeServerText, "<169>"},
      {"server text: cut sequence", "a\xc3", kEscapeServerText, "a<195>"},
      {"server text: lead then ASCII", "\xc3" "A", kEscapeServerText, "<195>A"},
      {"server text: overlong slash", "\xc0\xaf", kEscapeServerText, "<192><175>"},
      {"server text: overlong three bytes", "\xe0\x80\xaf", kEscapeServerText, "<224><128><175>"},
      {"server text: surrogate", "\xed\xa0\x80", kEscapeServerText, "<237><160><128>"},
      {"server text: past U+10FFFF", "\xf4\x90\x80\x80", kEscapeServerText, "<244><144><128><128>"},
      {"server text: C1 control (CSI)", "\xc2\x9b", kEscapeServerText, "<194><155>"},
      {"server text: no-break space passes", "\xc2\xa0", kEscapeServerText, "\xc2\xa0"},
      {"trace: two digits below ten", std::string("\x05\x00z\xff", 4), kEscapeTraceData, "<05><00>z<255>"},
      {"trace: line ends pass, tab does not", "\r\n\t", kEscapeTraceData, "\r\n<09>"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeText(c.in, c.rule), c.out) << c.what;
}

TEST(StringHelpers, TrimAndCase) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(Trim(" \t\r\n"), "");
  EXPECT_EQ(Trim("xxaxx", "x"), "a");
  EXPECT_TRUE(EqualsNoCase("Zone.EXAMPLE", "zone.example"));
  EXPECT_FALSE(EqualsNoCase("zone", "zones"));
  EXPECT_FALSE(EqualsNoCase("\xc3\xa9", "\xc3\x89"));  // ASCII folding only
  EXPECT_TRUE(StartsWithNoCase("VarChar(30)", "varchar"));
  EXPECT_FALSE(StartsWithNoCase("var", "varchar"));
  EXPECT_TRUE(LessNoCase("apple", "Banana"));
  EXPECT_FALSE(LessNoCase("Banana", "apple"));
  EXPECT_TRUE(LessNoCase("ab", "ABC"));
  EXPECT_FALSE(LessNoCase("ABC", "abc"));
  EXPECT_FALSE(LessNoCase("abc", "ABC"));
  EXPECT_EQ(AsciiLowerCopy("MiXeD-1"), "mixed-1");
}

}  // namespace
}  // namespace tralbex
