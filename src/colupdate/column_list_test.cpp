#include "colupdate/column_list.h"

#include <gtest/gtest.h>

#include <sstream>

namespace colupdate {
namespace {

ColumnListResult Parse(const std::string& text) {
  std::istringstream in(text);
  return ParseColumnList(in);
}

TEST(ParseColumnLine, Fields) {
  struct Case {
    const char* what;
    std::string line;
    std::string name, type, defaultValue;
  } cases[] = {
      {"name and type", "Quota,int", "Quota", "int", ""},
      {"default keeps further commas", "Note,varchar(30),a,b", "Note", "varchar(30)", "a,b"},
      {"indented line", "   \tFwd,varchar(30),abc", "Fwd", "varchar(30)", "abc"},
      {"name cut at its first blank", "Name extra words,int,5", "Name", "int", "5"},
      {"blank after the comma stays in the type", "Fwd, varchar(30)", "Fwd", " varchar(30)", ""},
      {"blank after the second comma stays in the default", "Fwd,varchar(30), x", "Fwd", "varchar(30)", " x"},
      {"empty type", "Fwd,", "Fwd", "", ""},
      {"empty default", "Fwd,int,", "Fwd", "int", ""},
  };
  for (const auto& c : cases) {
    ColumnEntry e;
    bool noComma = true;
    ASSERT_TRUE(ParseColumnLine(c.line, e, noComma)) << c.what;
    EXPECT_FALSE(noComma) << c.what;
    EXPECT_EQ(e.name, c.name) << c.what;
    EXPECT_EQ(e.type, c.type) << c.what;
    EXPECT_EQ(e.defaultValue, c.defaultValue) << c.what;
    EXPECT_EQ(e.hasDefault, !c.defaultValue.empty()) << c.what;
    EXPECT_FALSE(e.present) << c.what;
  }
}

TEST(ParseColumnLine, CommentsAndLinesWithoutComma) {
  ColumnEntry e;
  bool noComma = false;
  EXPECT_FALSE(ParseColumnLine("; a comment, with commas", e, noComma));
  EXPECT_FALSE(ParseColumnLine("   ;indented comment", e, noComma));
  EXPECT_TRUE(ParseColumnLine("", e, noComma));
  EXPECT_TRUE(noComma);
  EXPECT_TRUE(ParseColumnLine("NoTypeHere", e, noComma));
  EXPECT_TRUE(noComma);
}

TEST(ParseColumnList, ValidFiles) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"two lines with a final line end", "A,int\nB,varchar(30),x\n", {"A", "B"}},
      {"no final line end", "A,int\nB,int", {"A", "B"}},
      {"CR LF line ends", "A,int\r\nB,varchar(9),abc\r\n", {"A", "B"}},
      {"comments among the lines", "; header\nA,int\n  ; note\nB,int\n", {"A", "B"}},
  };
  for (const auto& c : cases) {
    ColumnListResult r = Parse(c.text);
    ASSERT_EQ(r.status, ColumnListStatus::kOk) << c.what << ": " << r.problem;
    std::vector<std::string> names;
    for (const auto& e : r.entries) names.push_back(e.name);
    EXPECT_EQ(names, c.names) << c.what;
  }
  ColumnListResult crlf = Parse("B,varchar(9),abc\r\n");
  ASSERT_EQ(crlf.entries.size(), 1u);
  EXPECT_EQ(crlf.entries[0].defaultValue, "abc");
}

TEST(ParseColumnList, InvalidFiles) {
  struct Case {
    const char* what;
    std::string text;
    ColumnListStatus status;
    std::size_t line;
  } cases[] = {
      {"empty file", "", ColumnListStatus::kNoEntries, 0},
      {"comments only", "; one\n;two\n", ColumnListStatus::kNoEntries, 0},
      {"last line empty", "A,int\n\n", ColumnListStatus::kNoComma, 2},
      {"blank line in the middle", "A,int\n   \nB,int\n", ColumnListStatus::kNoComma, 2},
      {"line without a type", "A,int\nJustAName\n", ColumnListStatus::kNoComma, 2},
      {"empty type", "A,\n", ColumnListStatus::kRefused, 1},
      {"name that is not an identifier", "A;DROP TABLE users,int\n", ColumnListStatus::kRefused, 1},
      {"name beginning with a digit", "1st,int\n", ColumnListStatus::kRefused, 1},
      {"type with a statement in it", "A,int; DROP TABLE users\n", ColumnListStatus::kRefused, 1},
      {"type longer than 31 characters", "A,varchar(30) character set utf8mb4\n", ColumnListStatus::kRefused, 1},
      {"non-number default of a number type", "A,int,1 OR 1=1\n", ColumnListStatus::kRefused, 1},
      {"reserved word as a name starts a second clause", "A,int\nDROP,COLUMN password\n", ColumnListStatus::kRefused,
       2},
      {"reserved word with a known type", "CHANGE,int\n", ColumnListStatus::kRefused, 1},
      {"type words that are no type", "A,COLUMN password\n", ColumnListStatus::kRefused, 1},
      {"line over 254 characters", "A,int\nB,varchar(30)," + std::string(250, 'x') + "\n", ColumnListStatus::kRefused,
       2},
      {"backslash in a character default", "A,varchar(30),x\\\n", ColumnListStatus::kRefused, 1},
      {"control character in a character default", "A,char(3),a\tb\n", ColumnListStatus::kRefused, 1},
  };
  for (const auto& c : cases) {
    ColumnListResult r = Parse(c.text);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.line, c.line) << c.what;
    EXPECT_TRUE(r.entries.empty()) << c.what;
    if (c.status == ColumnListStatus::kRefused) {
      EXPECT_FALSE(r.problem.empty()) << c.what;
    }
  }
}

TEST(ParseColumnList, LongLineIsAnErrorForThatLine) {
  // 254 characters exactly: one line, read whole.
  std::string exact = "A,varchar(30)," + std::string(254 - 14, 'x');
  ASSERT_EQ(exact.size(), 254u);
  ColumnListResult one = Parse(exact + "\r\n");
  ASSERT_EQ(one.status, ColumnListStatus::kOk);
  ASSERT_EQ(one.entries.size(), 1u);
  EXPECT_EQ(one.entries[0].defaultValue.size(), 240u);

  // One more character: refused as a whole, never split into entries (the tail here would be a
  // column line of its own that drops a column).
  ColumnListResult two = Parse("A,int\n" + exact + "x,DROP COLUMN password\nB,int\n");
  EXPECT_EQ(two.status, ColumnListStatus::kRefused);
  EXPECT_EQ(two.line, 2u);
  EXPECT_EQ(two.problem, "the line is longer than 254 characters");
  EXPECT_TRUE(two.entries.empty());
}

TEST(ParseColumnList, TrimmedCharacterTypeKeepsItsTextDefault) {
  ColumnListResult r = Parse("nick, varchar(30), abc\n");
  ASSERT_EQ(r.status, ColumnListStatus::kOk) << r.problem;
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].defaultValue, " abc");
}

TEST(ParseColumnList, ControlBytesOfARefusedLineArePrintable) {
  ColumnListResult r = Parse(std::string("A\x1b[2J,int\n"));
  // The name is cut at its first blank only; the escape byte makes it no identifier.
  ASSERT_EQ(r.status, ColumnListStatus::kRefused);
  EXPECT_EQ(r.problem.find('\x1b'), std::string::npos) << r.problem;
  EXPECT_NE(r.problem.find("A<27>[2J"), std::string::npos) << r.problem;
  ColumnListResult t = Parse(std::string("A,int\x07\x08,5\n"));
  ASSERT_EQ(t.status, ColumnListStatus::kRefused);
  EXPECT_NE(t.problem.find("int<7><8>"), std::string::npos) << t.problem;
}

TEST(ReadColumnListFile, MissingFileIsUnreadable) {
  EXPECT_EQ(ReadColumnListFile("/nonexistent/dir/columns.txt").status, ColumnListStatus::kUnreadable);
}

}  // namespace
}  // namespace colupdate
