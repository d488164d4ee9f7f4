// tralbex-cli ldap and the LDAP engine against slapd with a people directory, in a namespace.
// Rows are checked against what ldapsearch lists for the same filter on the same server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "ldap/ldap_search.h"
#include "net/errors.h"
#include "net/output.h"
#include "cli_json.h"
#include "slapd_directory.h"

namespace tralbex::testing {
namespace {

class LdapAgainstSlapd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!NetnsAvailable() || FindProgram("slapd").empty() || FindProgram("slapadd").empty()) return;
    directory_ = new SlapdDirectory();
  }
  static void TearDownTestSuite() {
    delete directory_;
    directory_ = nullptr;
  }
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    TRALBEX_REQUIRE_PROGRAM("slapd");
    TRALBEX_REQUIRE_PROGRAM("slapadd");
    ASSERT_NE(directory_, nullptr);
    ASSERT_TRUE(directory_->Ok()) << directory_->Error();
  }
  static SlapdDirectory* directory_;
};

SlapdDirectory* LdapAgainstSlapd::directory_ = nullptr;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Split(const std::string& line, char by) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, by)) out.push_back(cell);
  if (!line.empty() && line.back() == by) out.emplace_back();
  return out;
}

// What the CLI printed: the header, the rows (cells by column) and the lines after them.
struct CliTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> trailer;
};

CliTable ParseCli(const std::string& output) {
  CliTable t;
  auto lines = Lines(output);
  if (lines.empty()) return t;
  t.header = Split(lines[0], '\t');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].find('\t') != std::string::npos) {
      t.rows.push_back(Split(lines[i], '\t'));
    } else {
      t.trailer.push_back(lines[i]);
    }
  }
  return t;
}

// The seven fixed columns of each row, joined, sorted.
std::vector<std::string> FixedColumns(const CliTable& t) {
  std::vector<std::string> out;
  for (const auto& row : t.rows) {
    std::string joined;
    for (std::size_t c = 0; c < 7; ++c) joined += (c < row.size() ? row[c] : "") + "|";
    out.push_back(joined);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ldapsearch's entries reduced the same way: the first value of cn, mail, c, st, l, o, ou; an
// entry without cn reads "unknown" as the tool shows it.
std::vector<std::string> LdapsearchRows(const std::string& ldif) {
  static const char* kColumns[] = {"cn", "mail", "c", "st", "l", "o", "ou"};
  std::vector<std::string> out;
  std::map<std::string, std::string> first;
  bool inEntry = false;
  auto flush = [&] {
    if (!inEntry) return;
    std::string joined;
    for (std::size_t c = 0; c < 7; ++c) {
      auto it = first.find(kColumns[c]);
      joined += (it != first.end() ? it->second : (c == 0 ? "unknown" : "")) + "|";
    }
    out.push_back(joined);
    first.clear();
    inEntry = false;
  };
  for (const auto& line : Lines(ldif)) {
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    if (const auto twin = line.find(":: "); twin != std::string::npos) {
      const std::string type = line.substr(0, twin);
      if (type == "dn") {
        inEntry = true;
        continue;
      }
      // The tool shows server text through the shared escape (valid UTF-8 as text, control bytes as
      // numbers); ldapsearch's plain values are printable ASCII already.
      first.emplace(type, MakePrintable(LdifBase64Decode(line.substr(twin + 3))));
      continue;
    }
    const auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string type = line.substr(0, colon);
    if (type == "dn") {
      inEntry = true;
      continue;
    }
    first.emplace(type, line.substr(colon + 2));
  }
  flush();
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(LdapAgainstSlapd, FieldsAndOperatorsListWhatLdapsearchLists) {
  const std::string people = std::string("ou=people,") + kLdapBase;
  struct Case {
    const char* what;
    const char* field;
    const char* op;
    const char* text;
    const char* filter;  // the same search for ldapsearch
    std::size_t rows;    // rows expected (0: only compare)
  } cases[] = {
      {"full name contains", "Full Name", "contains", "Grace W", "(cn=*Grace W*)", 6},
      {"last name is", "Last Name", "is", "Smith", "(sn=Smith)", 16},
      {"last name contains", "Last Name", "contains", "Smith", "(sn=*Smith*)", 16},
      {"last name contains", "Last Name", "contains", "ilso", "(sn=*ilso*)", 16},
      {"last name is like", "Last Name", "is like", "Smith", "(sn~=Smith)", 0},
      {"first name begins with: the same substrings filter", "First Name", "begins with", "liv", "(givenName=*liv*)", 0},
      {"last name ends with", "Last Name", "ends with", "son", "(sn=*son*)", 0},
      {"division isn't: the same substrings filter", "Division", "isn't", "Financ", "(ou=*Financ*)", 0},
      {"organization doesn't contain", "Organization", "doesn't contain", "nothing-like-this", "(o=*nothing-like-this*)", 0},
      {"city is", "City", "is", "Dover", "(l=Dover)", 100},
      {"state typed as an attribute name", "st", "is", "Kent", "(st=Kent)", 100},
      {"Mail sent as typed", "Mail", "contains", "alias", "(Mail=*alias*)", 64},
      {"e-mail typed by hand is mail", "e-mail", "is", "Paul.Wilson305@tralbex.test", "(mail=Paul.Wilson305@tralbex.test)", 1},
      {"country", "Country", "is", "GB", "(Country=GB)", 0},
      {"accented name, as UTF-8 text", "Last Name", "contains", "\xC3\xB1", "(sn=*\xC3\xB1*)", 1},
      {"accented city", "City", "is", "G\xC3\xB6teborg", "(l=G\xC3\xB6teborg)", 1},
  };
  for (const auto& c : cases) {
    RunResult ours = directory_->Cli({"ldap", "--server", kLdapHostName, "--base", people, "--field", c.field,
                                      "--operator", c.op, c.text});
    const CliTable table = ParseCli(ours.output);
    RunResult theirs = directory_->Ns().Exec({"ldapsearch", "-x", "-LLL", "-o", "ldif-wrap=no", "-z", "100", "-H",
                                              std::string("ldap://") + kLdapAddress + "/", "-b", people, c.filter, "cn",
                                              "mail", "c", "st", "l", "o", "ou"});
    ASSERT_FALSE(table.header.empty()) << c.what << "\n" << ours.output;
    EXPECT_EQ(table.header[0], "Common Name") << c.what;
    const auto expected = LdapsearchRows(theirs.output);
    if (c.rows == 100) {
      // Past the size limit each side gets 100 of the matches, not necessarily the same ones.
      EXPECT_EQ(table.rows.size(), 100u) << c.what;
      EXPECT_EQ(expected.size(), 100u) << c.what << "\n" << theirs.output.substr(0, 500);
      EXPECT_EQ(table.trailer.back(), "Search Range Too Broad(0x04).") << c.what;
      continue;
    }
    EXPECT_EQ(FixedColumns(table), expected) << c.what << "\n" << ours.output;
    if (c.rows) {
      EXPECT_EQ(table.rows.size(), c.rows) << c.what;
    }
    EXPECT_EQ(ours.status, 0) << c.what << "\n" << ours.output;
    ASSERT_FALSE(table.trailer.empty()) << c.what;
    EXPECT_EQ(table.trailer.back(), "completed") << c.what;
  }
}

TEST_F(LdapAgainstSlapd, RowsKeepFirstValuesAndExtraColumns) {
  RunResult r = directory_->Cli({"ldap", "--server", kLdapAddress, "--base", kLdapBase, "--field", "Last Name",
                                 "--operator", "is", "Wilson"});
  const CliTable t = ParseCli(r.output);
  ASSERT_GE(t.header.size(), 9u) << r.output;
  EXPECT_EQ(std::vector<std::string>(t.header.begin() + 7, t.header.end()),
            (std::vector<std::string>{"* givenName", "* sn"}));
  bool sawAnna = false;
  for (const auto& row : t.rows) {
    ASSERT_EQ(row.size(), t.header.size());
    EXPECT_EQ(row[1].find("@alias."), std::string::npos) << "second mail value shown: " << row[1];
    if (row[0] == "Anna Wilson") {
      // Stored with its types spelled "CN" and "MAIL": the server answers with its own names.
      sawAnna = true;
      EXPECT_EQ(row[1], "Anna.Wilson5@tralbex.test");
      EXPECT_EQ(row[7], "Anna");
    }
  }
  EXPECT_TRUE(sawAnna);

  // Entries without cn keep "unknown" in the Common Name column.
  r = directory_->Cli({"ldap", "--server", kLdapAddress, "--base", kLdapBase, "--field", "uid", "--operator", "is", "u7"});
  const CliTable noCn = ParseCli(r.output);
  ASSERT_EQ(noCn.rows.size(), 1u) << r.output;
  EXPECT_EQ(noCn.rows[0][0], "unknown");
  EXPECT_EQ(noCn.rows[0][1], "Anna.Davies7@tralbex.test");
}

TEST_F(LdapAgainstSlapd, ReferralHostReportedAndSizeLimitKeepsRows) {
  RunResult r = directory_->Cli({"ldap", "--server", kLdapAddress, "--base", kLdapBase, "--field", "Last Name",
                                 "--operator", "is", "Smith"});
  EXPECT_EQ(r.status, 0) << r.output;
  CliTable t = ParseCli(r.output);
  EXPECT_EQ(t.rows.size(), 16u);
  EXPECT_NE(std::find(t.trailer.begin(), t.trailer.end(), std::string("Referral Received: ") + kLdapReferralHost),
            t.trailer.end())
      << r.output;
  // A version 3 server lists the referral object as a search result reference and ends with success.
  EXPECT_EQ(t.trailer.back(), "completed");

  // A base below the referral object: the server answers with a referral result and its URL.
  r = directory_->Cli({"ldap", "--server", kLdapAddress, "--base", std::string("ou=partners,") + kLdapBase, "--field",
                       "Last Name", "--operator", "is", "Smith"});
  EXPECT_EQ(r.status, 0) << r.output;
  t = ParseCli(r.output);
  EXPECT_TRUE(t.rows.empty()) << r.output;
  EXPECT_NE(std::find(t.trailer.begin(), t.trailer.end(), std::string("Referral Received: ") + kLdapReferralHost),
            t.trailer.end())
      << r.output;
  ASSERT_FALSE(t.trailer.empty());
  EXPECT_EQ(t.trailer.back().rfind("Referral(0x0a).", 0), 0u) << r.output;

  r = directory_->Cli({"ldap", "--server", kLdapAddress, "--base", std::string("ou=people,") + kLdapBase, "--field",
                       "Organization", "--operator", "is", "Tralbex Test"});
  EXPECT_EQ(r.status, 0) << r.output;
  t = ParseCli(r.output);
  EXPECT_EQ(t.rows.size(), 100u);
  ASSERT_GE(t.trailer.size(), 2u);
  EXPECT_EQ(t.trailer[t.trailer.size() - 2], "Found 100 matches");
  EXPECT_EQ(t.trailer.back(), "Search Range Too Broad(0x04).");
}

TEST_F(LdapAgainstSlapd, FailuresHaveTheirTexts) {
  directory_->Ns().Exec({"ip", "addr", "add", "10.66.0.3/32", "dev", "lo"});
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string last;
  } cases[] = {
      {"no such base", {"ldap", "--server", kLdapAddress, "--base", std::string("ou=nothing,") + kLdapBase, "x"}, 1,
       "No Such Object(0x20)."},
      {"nothing listening", {"ldap", "--server", "10.66.0.3", "--base", kLdapBase, "x"}, 1, "Connect failed (10061)"},
      {"name that does not resolve", {"ldap", "--server", "nowhere.test", "--base", kLdapBase, "x"}, 1,
       "failed to resolve nowhere.test"},
      {"unknown operator", {"ldap", "--server", kLdapAddress, "--operator", "near", "x"}, 2,
       "ldap: unknown operator \"near\""},
  };
  for (const auto& c : cases) {
    RunResult r = directory_->Cli(c.args, 40);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    auto lines = Lines(r.output);
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(lines.back(), c.last) << c.what << "\n" << r.output;
  }
}

TEST_F(LdapAgainstSlapd, JsonRowsCarryTheDnAndEveryValue) {
  RunResult r = directory_->Cli({"--json", "ldap", "--server", kLdapAddress, "--base", kLdapBase, "--field", "uid",
                                 "--operator", "is", "u0"});
  EXPECT_EQ(r.status, 0) << r.output;
  CliJson doc = CheckCliDocument(r, "ldap", "one entry");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["inputs"]["server"], kLdapAddress);
  EXPECT_EQ(doc["inputs"]["base"], kLdapBase);
  EXPECT_EQ(doc["inputs"]["attribute"], "uid");
  EXPECT_EQ(doc["inputs"]["operator"], "is");
  EXPECT_EQ(doc["summary"]["matches"], 1);
  EXPECT_EQ(doc["summary"]["status"], "completed");
  ASSERT_EQ(doc["rows"].size(), 1u) << r.output;
  const CliJson& entry = doc["rows"][0];
  EXPECT_EQ(entry["dn"], std::string("uid=u0,ou=people,") + kLdapBase);
  const CliJson& a = entry["attributes"];
  EXPECT_EQ(a["cn"], CliJson::parse(R"(["Anna Smith"])"));
  // Both values of a two-valued attribute, in the server's order.
  EXPECT_EQ(a["mail"], CliJson::parse(R"(["Anna.Smith0@tralbex.test", "u0@alias.tralbex.test"])"));
  EXPECT_EQ(a["c"], CliJson::parse(R"(["GB"])"));

  // Values that are not ASCII arrive as UTF-8 text; the referral object names its host in the summary.
  r = directory_->Cli({"--json", "ldap", "--server", kLdapAddress, "--base", kLdapBase, "--field", "uid",
                       "--operator", "is", "a1"});
  doc = CheckCliDocument(r, "ldap", "accented");
  ASSERT_FALSE(doc.is_discarded());
  ASSERT_EQ(doc["rows"].size(), 1u) << r.output;
  EXPECT_EQ(doc["rows"][0]["attributes"]["cn"], CliJson::parse(R"(["Jos\u00e9 N\u00fa\u00f1ez"])"));
  r = directory_->Cli({"--json", "ldap", "--server", kLdapAddress, "--base", kLdapBase, "--field", "Last Name",
                       "--operator", "is", "Smith"});
  doc = CheckCliDocument(r, "ldap", "referral");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["rows"].size(), 16u);
  EXPECT_EQ(doc["summary"]["matches"], 16);
  EXPECT_EQ(doc["summary"]["referral_hosts"], CliJson::array({kLdapReferralHost}));

  // Failures: the status text is the message.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } failures[] = {
      {"no such base", {"--json", "ldap", "--server", kLdapAddress, "--base", std::string("ou=nothing,") + kLdapBase, "x"},
       "No Such Object(0x20)."},
      {"name that does not resolve", {"--json", "ldap", "--server", "nowhere.test", "--base", kLdapBase, "x"},
       "failed to resolve nowhere.test"},
  };
  for (const auto& c : failures) {
    r = directory_->Cli(c.args, 40);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
    doc = CheckCliDocument(r, "ldap", c.what);
    if (doc.is_discarded()) continue;
    EXPECT_EQ(doc["outcome"]["message"], c.message) << c.what;
    EXPECT_EQ(doc["rows"], CliJson::array()) << c.what;
  }
}

TEST_F(LdapAgainstSlapd, StopDuringLongResultKeepsRows) {
  LdapOutcome outcome = LdapOutcome::kFailed;
  StringStatus status;
  int kept = 0;
  directory_->Ns().RunInside([&] {
    RunState state{Idle};
    LDAPConnection* live = nullptr;
    CallbackPage page([&](unsigned m, uintptr_t w, intptr_t) -> intptr_t {
      if (m == WM_TOOL_NOTIFY1 && w == 10) state.store(StopRequested);
      if (live) kept = live->EntryCount();
      return 0;
    });
    LdapJob job{kLdapAddress, "Tralbex", "o", "contains"};
    LdapWorkerEnv env;
    env.page = &page;
    env.status = &status;
    env.state = &state;
    env.searchRoot = [] { return std::string(kLdapBase); };
    env.connection = [&](LDAPConnection* c) { live = c; };
    env.resultShown = [] { return false; };
    outcome = RunLdapWorker(job, env);
  });
  EXPECT_EQ(outcome, LdapOutcome::kCancelled);
  EXPECT_EQ(status.Text(), "**cancelled**");
  EXPECT_EQ(kept, 10);
}

}  // namespace
}  // namespace tralbex::testing
