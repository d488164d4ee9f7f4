#include "colupdate/statements.h"

#include <gtest/gtest.h>

namespace colupdate {
namespace {

ColumnEntry Column(const char* name, const char* type, const char* def = "", bool present = false) {
  ColumnEntry e;
  e.name = name;
  e.type = type;
  e.defaultValue = def;
  e.hasDefault = *def != '\0';
  e.present = present;
  return e;
}

TEST(Checks, PlainIdentifier) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"Quota", true},     {"_x1", true},   {"mail_example_com", true}, {"", false},
      {"1abc", false},     {"a-b", false},  {"a b", false},             {"a;b", false},
      {"a`b", false},      {"a.b", false},  {"\"a\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainIdentifier(c.text), c.ok) << c.text;
  EXPECT_TRUE(IsPlainIdentifier(std::string(254, 'a')));
  EXPECT_FALSE(IsPlainIdentifier(std::string(255, 'a')));
}

TEST(Checks, TypeText) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"int", true},
      {"varchar(30)", true},
      {" varchar(30)", true},
      {"decimal(10,2)", true},
      {"double precision", true},
      {"int unsigned", true},
      {"INT UNSIGNED", true},
      {"decimal(10,2) unsigned", true},
      {"character varying(20)", true},
      {"double   precision", true},
      {"DateTime", true},
      {"varbinary(16)", true},
      {"varchar(30) not null", false},
      {"COLUMN password", false},
      {"int,DROP COLUMN password", false},
      {"int DROP", false},
      {"blob(", false},
      {"varchar (30)", false},
      {"unsigned", false},
      {"int unsigned unsigned", false},
      {"double(5) precision", false},
      {"enum('a','b')", false},
      {"varchar(1234567890)", false},
      {"geometry", false},
      {"", false},
      {"   ", false},
      {"varchar(", false},
      {"varchar()", false},
      {"varchar(a)", false},
      {"varchar(1)(2)", false},
      {"decimal(1,2,3)", false},
      {"int default 5; drop table x", false},
      {"int,x int", false},
      {"int)", false},
      {"int -- comment", false},
      {"(30)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTypeText(c.text), c.ok) << '"' << c.text << '"';
}

TEST(Checks, ReservedWords) {
  for (const char* word : {"DROP", "drop", "Change", "MODIFY", "rename", "add", "alter", "column", "select",
                           "int", "unsigned", "FIRST", "after", "default", "key", "primary", "not", "null"})
    EXPECT_TRUE(IsReservedWord(word)) << word;
  for (const char* word : {"Fwd", "Quota", "Spam", "Note", "password", "name", "dropbox", "nick", ""})
    EXPECT_FALSE(IsReservedWord(word)) << word;
}

TEST(Checks, NumberText) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0", true},      {"-12", true},   {"+3", true},    {"0.25", true}, {".5", true},
      {"5.", true},     {"1e3", true},   {"1.5E-2", true}, {" 7 ", true},
      {"", false},      {" ", false},    {"-", false},    {"1e", false},  {"abc", false},
      {"1 OR 1=1", false}, {"0x10", false}, {"1,2", false}, {"NULL", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNumberText(c.text), c.ok) << '"' << c.text << '"';
}

TEST(Checks, CharacterTypeAndDataSourceName) {
  EXPECT_TRUE(IsCharacterType("varchar(30)"));
  EXPECT_TRUE(IsCharacterType("CHAR(2)"));
  EXPECT_TRUE(IsCharacterType("VARCHAR2(8)"));
  EXPECT_TRUE(IsCharacterType("character"));
  EXPECT_TRUE(IsCharacterType(" varchar(30)")) << "the type is trimmed as the type check does";
  EXPECT_FALSE(IsCharacterType("cha"));
  EXPECT_FALSE(IsCharacterType("text"));

  EXPECT_TRUE(IsSafeDataSourceName("Postrel Users"));
  EXPECT_TRUE(IsSafeDataSourceName("users-db_1"));
  EXPECT_FALSE(IsSafeDataSourceName("x;DRIVER=/tmp/evil.so"));
  EXPECT_FALSE(IsSafeDataSourceName("x{y}"));
  EXPECT_FALSE(IsSafeDataSourceName("a=b"));
  EXPECT_FALSE(IsSafeDataSourceName("a\nb"));
}

TEST(BuildAddList, Rounds) {
  std::vector<ColumnEntry> columns = {
      Column("Have", "int", "", true),
      Column("Fwd", "varchar(30)", "abc"),
      Column("Quota", "int", "5"),
      Column("Flag", "VarChar"),
      Column("Spaced", " varchar(12)"),
  };
  EXPECT_EQ(BuildAddList(columns, false), "Fwd varchar(30),Quota int,Flag VarChar,Spaced  varchar(12)");
  EXPECT_EQ(BuildAddList(columns, true), "Fwd VARCHAR2(30),Quota int,Flag VARCHAR2,Spaced  varchar(12)");
  for (auto& c : columns) c.present = true;
  EXPECT_EQ(BuildAddList(columns, false), "");
  EXPECT_EQ(BuildAddList(columns, true), "");
}

TEST(BuildSetList, QuotingAndSelection) {
  struct Case {
    const char* what;
    std::vector<ColumnEntry> columns;
    std::string list;
  } cases[] = {
      {"character default quoted", {Column("Fwd", "varchar(30)", "abc")}, "Fwd='abc'"},
      {"char type quoted", {Column("C", "CHAR(1)", "Y")}, "C='Y'"},
      {"number default bare", {Column("Quota", "int", "5")}, "Quota=5"},
      {"quotes doubled", {Column("N", "varchar(30)", "O'Brien's")}, "N='O''Brien''s'"},
      {"present and default-less columns skipped",
       {Column("A", "int", "1", true), Column("B", "int"), Column("C", "int", "-2")}, "C=-2"},
      {"blank after the comma: still a character type, quoted", {Column("S", " varchar(5)", "3")}, "S='3'"},
      {"several joined", {Column("A", "int", "1"), Column("B", "varchar(2)", "x")}, "A=1,B='x'"},
      {"nothing to set", {Column("A", "int")}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildSetList(c.columns), c.list) << c.what;
}

TEST(Statements, Texts) {
  EXPECT_EQ(AlterStatement("users", "A int,B int", false), "ALTER TABLE users ADD A int,B int");
  EXPECT_EQ(AlterStatement("users", "A int,B int", true), "ALTER TABLE users ADD (A int,B int)");
  EXPECT_EQ(UpdateStatement("users", "A=1,B='x'"), "UPDATE users SET A=1,B='x'");
}

}  // namespace
}  // namespace colupdate
