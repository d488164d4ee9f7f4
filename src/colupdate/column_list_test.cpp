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
      {"blank after the comma: not a character type, so the default must be a number",
       "A, varchar(30),abc\n", ColumnListStatus::kRefused, 1},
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

TEST(ParseColumnList, LongLinesAreReadInPiecesOf254) {
  // 254 characters exactly: one line.
  std::string exact = "A,varchar(30)," + std::string(254 - 14, 'x');
  ASSERT_EQ(exact.size(), 254u);
  ColumnListResult one = Parse(exact + "\n");
  ASSERT_EQ(one.status, ColumnListStatus::kOk);
  ASSERT_EQ(one.entries.size(), 1u);
  EXPECT_EQ(one.entries[0].defaultValue.size(), 240u);

  // Longer: the rest is a line of its own, here a valid column line.
  ColumnListResult two = Parse(exact + "B,int,7\n");
  ASSERT_EQ(two.status, ColumnListStatus::kOk);
  ASSERT_EQ(two.entries.size(), 2u);
  EXPECT_EQ(two.entries[0].defaultValue, std::string(240, 'x'));
  EXPECT_EQ(two.entries[1].name, "B");
  EXPECT_EQ(two.entries[1].defaultValue, "7");

  // A rest without a comma makes the file invalid, and is counted as line 2.
  ColumnListResult bad = Parse(exact + "tail\n");
  EXPECT_EQ(bad.status, ColumnListStatus::kNoComma);
  EXPECT_EQ(bad.line, 2u);
}

TEST(ReadColumnListFile, MissingFileIsUnreadable) {
  EXPECT_EQ(ReadColumnListFile("/nonexistent/dir/columns.txt").status, ColumnListStatus::kUnreadable);
}

}  // namespace
}  // namespace colupdate
