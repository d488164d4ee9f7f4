#include "colupdate/domains.h"

#include <gtest/gtest.h>

#include <sstream>

namespace colupdate {
namespace {

std::vector<ExternalDatabase> Find(const std::string& ini) {
  std::istringstream in(ini);
  return FindExternalDatabases(ParseDomainsIni(in));
}

TEST(ParseDomainsIni, SectionsAndValues) {
  std::istringstream in(
      "; domain keys\n"
      "Stray=ignored\n"
      "[mail.example.test]\n"
      "  Flags = 0x20 \n"
      "AuthDatabaseDLL=lib*dsn*tbl\r\n"
      "# note\n"
      "[other.test]\n"
      "flags=3\n"
      "[MAIL.example.test]\n"
      "Official=x\n");
  std::vector<DomainKey> keys = ParseDomainsIni(in);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].name, "mail.example.test");
  ASSERT_NE(keys[0].Find("FLAGS"), nullptr);
  EXPECT_EQ(*keys[0].Find("flags"), "0x20");
  EXPECT_EQ(*keys[0].Find("AuthDatabaseDLL"), "lib*dsn*tbl");
  EXPECT_NE(keys[0].Find("Official"), nullptr) << "a repeated section adds to the same key";
  EXPECT_EQ(keys[0].Find("Stray"), nullptr);
  EXPECT_EQ(*keys[1].Find("Flags"), "3");
}

TEST(ParseFlags, Forms) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t value;
  } cases[] = {
      {"32", true, 32},          {"0x20", true, 0x20},     {"0X2F", true, 0x2f},
      {" 0x21 ", true, 0x21},    {"4294967295", true, 0xffffffffu},
      {"0xffffffff", true, 0xffffffffu},
      {"4294967296", false, 0},  {"0x100000000", false, 0}, {"", false, 0},
      {"0x", false, 0},          {"-1", false, 0},          {"20h", false, 0},
      {"0x2g", false, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t v = 0;
    EXPECT_EQ(ParseFlags(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(FindExternalDatabases, Rules) {
  struct Case {
    const char* what;
    std::string ini;
    std::vector<std::string> found;  // "domain|dsn|table"
  } cases[] = {
      {"table part given", "[a.test]\nFlags=0x20\nAuthDatabaseDLL=auth.dll*Users*people\n", {"a.test|Users|people"}},
      {"no table part: dots become underscores", "[mail.a.test]\nFlags=32\nAuthDatabaseDLL=auth.dll*Users\n",
       {"mail.a.test|Users|mail_a_test"}},
      {"empty table part counts as none", "[b.test]\nFlags=0x20\nAuthDatabaseDLL=x*D*\n", {"b.test|D|b_test"}},
      {"other flag bits too", "[c.test]\nFlags=0xFFFF\nAuthDatabaseDLL=x*D*t\n", {"c.test|D|t"}},
      {"flag 0x20 missing", "[d.test]\nFlags=0x1F\nAuthDatabaseDLL=x*D*t\n", {}},
      {"flags missing", "[d.test]\nAuthDatabaseDLL=x*D*t\n", {}},
      {"flags unreadable", "[d.test]\nFlags=lots\nAuthDatabaseDLL=x*D*t\n", {}},
      {"no star", "[e.test]\nFlags=0x20\nAuthDatabaseDLL=auth.dll\n", {}},
      {"no AuthDatabaseDLL", "[e.test]\nFlags=0x20\n", {}},
      {"alias never offered", "[f.test]\nFlags=0x20\nAuthDatabaseDLL=x*D*t\nOfficial=a.test\n", {}},
      {"alias with an empty Official value", "[f.test]\nFlags=0x20\nAuthDatabaseDLL=x*D*t\nOfficial=\n", {}},
      {"key order kept",
       "[z.test]\nFlags=0x20\nAuthDatabaseDLL=x*Z\n[a.test]\nFlags=0x20\nAuthDatabaseDLL=x*A\n",
       {"z.test|Z|z_test", "a.test|A|a_test"}},
      {"an empty key name ends the keys",
       "[a.test]\nFlags=0x20\nAuthDatabaseDLL=x*A\n[]\n[b.test]\nFlags=0x20\nAuthDatabaseDLL=x*B\n",
       {"a.test|A|a_test"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& db : Find(c.ini)) got.push_back(db.domain + "|" + db.dsn + "|" + db.table);
    EXPECT_EQ(got, c.found) << c.what;
  }
}

TEST(CheckExternalDatabase, RefusesWhatWouldChangeAStatement) {
  struct Case {
    const char* what;
    ExternalDatabase db;
    bool ok;
  } cases[] = {
      {"plain", {"Users", "mail_a_test", "mail.a.test"}, true},
      {"DSN with blanks", {"Postrel Users", "people", "a.test"}, true},
      {"hyphen in the domain gives a table name that is not an identifier",
       {"Users", "mail-a_test", "mail-a.test"}, false},
      {"table with a statement in it", {"Users", "t;DROP TABLE x", "a.test"}, false},
      {"DSN adding a driver attribute", {"Users;DRIVER=/tmp/x.so", "t", "a.test"}, false},
      {"empty DSN", {"", "t", "a.test"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckExternalDatabase(c.db).empty(), c.ok) << c.what;
}

TEST(ReadDomainsIniFile, MissingFileGivesNoKeys) {
  EXPECT_TRUE(ReadDomainsIniFile("/nonexistent/domains.ini").empty());
}

}  // namespace
}  // namespace colupdate
