// tralbex-cli snmp against snmpd in a namespace; values compared with snmpget and snmpwalk -v1 -On on
// the same agent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>

#include "cli_json.h"
#include "snmpd_agent.h"

namespace tralbex::testing {
namespace {

class SnmpAgainstSnmpd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!NetnsAvailable() || FindProgram("snmpd").empty() || FindProgram("snmpget").empty()) return;
    agent_ = new SnmpdAgent();
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
  }
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    TRALBEX_REQUIRE_PROGRAM("snmpd");
    TRALBEX_REQUIRE_PROGRAM("snmpget");
    ASSERT_NE(agent_, nullptr);
    ASSERT_TRUE(agent_->Ok()) << agent_->Error();
  }
  static RunResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"snmp", "127.0.0.1", "--community", kSnmpCommunity});
    return agent_->Cli(args);
  }
  static SnmpdAgent* agent_;
};

SnmpdAgent* SnmpAgainstSnmpd::agent_ = nullptr;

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

// One "-On" line of snmpwalk rendered the way our formatter writes the value; nothing for types whose
// rendering differs on purpose (time ticks as text) or whose value moves while the test runs (counters).
bool OurRendering(const std::string& type, std::string value, std::string& out) {
  if (type == "INTEGER" || type == "Gauge32") {
    out = value;
    return true;
  }
  if (type == "STRING") {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    out = value.find(' ') != std::string::npos ? "\"" + value + "\"" : value;
    return true;
  }
  if (type == "Hex-STRING") {
    // Our notation in a walk's table: the printable start as text (CR and LF are not text there, so a
    // value stays in its row), from the first other octet on everything in hex.
    std::vector<unsigned> octets;
    std::istringstream in(value);
    for (std::string hex; in >> hex;) octets.push_back(static_cast<unsigned>(std::stoul(hex, nullptr, 16)));
    out.clear();
    std::size_t i = 0;
    for (; i < octets.size() && octets[i] >= 0x20 && octets[i] <= 0x7E; ++i)
      out += static_cast<char>(octets[i]);
    char two[3];
    for (; i < octets.size(); ++i) {
      std::snprintf(two, sizeof two, "%02x", octets[i]);
      out += two;
    }
    if (out.find(' ') != std::string::npos) out = "\"" + out + "\"";
    return true;
  }
  if (type == "OID") {
    out = value.substr(value.front() == '.' ? 1 : 0);
    return true;
  }
  return false;
}

TEST_F(SnmpAgainstSnmpd, SysInfoLines) {
  const RunResult r = Cli({"--what", "*sysInfo"});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto lines = Lines(r.output);
  ASSERT_GE(lines.size(), 5u) << r.output;
  const RunResult descr = agent_->Peer({"snmpget", "-v1", "-c", kSnmpCommunity, "-On", "-Oqv", "127.0.0.1", "1.3.6.1.2.1.1.1.0"});
  std::string description = Lines(descr.output).at(0);
  if (description.size() >= 2 && description.front() == '"') description = description.substr(1, description.size() - 2);
  EXPECT_EQ(lines[0], std::string("sysName.0=") + kSnmpSysName);
  EXPECT_EQ(lines[1], "sysDescr.0=\"" + description + "\"");
  EXPECT_EQ(lines[2], std::string("sysContact.0=") + kSnmpSysContact);
  EXPECT_EQ(lines[3], std::string("sysLocation.0=\"") + kSnmpSysLocation + "\"");
  EXPECT_EQ(lines[4].rfind("sysObjectID.0=enterprises.8072.3.2.10sysUpTime.0=", 0), 0u) << lines[4];
}

TEST_F(SnmpAgainstSnmpd, GetAndGetNextMatchTheirPeers) {
  for (const char* version : {"1", "2c"}) {
    const RunResult get = Cli({"--what", "sysDescr.0", "--get", "--snmp-version", version});
    ASSERT_EQ(get.status, 0) << get.output;
    const RunResult peer = agent_->Peer({"snmpget", "-v1", "-c", kSnmpCommunity, "-On", "-Oqv", "127.0.0.1", "1.3.6.1.2.1.1.1.0"});
    EXPECT_EQ(Lines(get.output).at(0), "sysDescr.0=" + Lines(peer.output).at(0)) << version;

    // Get Next from the system group's root steps to sysDescr.0, then to the object snmpgetnext names.
    const RunResult next = Cli({"--what", "1.3.6.1.2.1.1.1.0", "--next", "--snmp-version", version});
    ASSERT_EQ(next.status, 0) << next.output;
    const RunResult peerNext =
        agent_->Peer({"snmpgetnext", "-v1", "-c", kSnmpCommunity, "-On", "127.0.0.1", "1.3.6.1.2.1.1.1.0"});
    EXPECT_EQ(peerNext.output.rfind(".1.3.6.1.2.1.1.2.0 = OID: .1.3.6.1.4.1.8072.3.2.10", 0), 0u) << peerNext.output;
    EXPECT_EQ(Lines(next.output).at(0), "sysObjectID.0=enterprises.8072.3.2.10") << version;
  }
}

TEST_F(SnmpAgainstSnmpd, IfTableWalkEqualsSnmpwalk) {
  const RunResult peer = agent_->Peer({"snmpwalk", "-v1", "-c", kSnmpCommunity, "-On", "127.0.0.1", "1.3.6.1.2.1.2.2"});
  ASSERT_EQ(peer.status, 0) << peer.output;
  // Column number -> the values snmpwalk printed, in row order.
  std::map<int, std::vector<std::string>> expected;
  for (const auto& line : Lines(peer.output)) {
    const std::size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    const std::size_t colon = line.find(':', eq);
    const std::string oid = line.substr(1, eq - 1);
    const std::string type = colon == std::string::npos ? "" : line.substr(eq + 3, colon - eq - 3);
    // An empty string shows as "STRING: " or "\"\"".
    const std::string value = colon == std::string::npos || colon + 2 > line.size() ? "" : line.substr(colon + 2);
    const auto arcs = Split(oid, '.');
    ASSERT_EQ(arcs.size(), 11u) << line;
    const int column = std::stoi(arcs[9]);
    if (column >= 10 && column <= 21) continue;  // counters move while the test runs
    std::string ours;
    if (line.substr(eq + 3) == "\"\"" || (type == "STRING" && value == "\"\"")) {
      ours = "";
    } else if (!OurRendering(type, value, ours)) {
      continue;
    }
    expected[column].push_back(ours);
  }
  ASSERT_GE(expected[2].size(), 3u) << "loopback and the veth pair";

  for (const char* version : {"1", "2c"}) {
    const RunResult r = Cli({"--what", "ifTable", "--walk", "--snmp-version", version});
    ASSERT_EQ(r.status, 0) << r.output;
    std::map<int, std::vector<std::string>> got;
    const char* names[] = {"", "ifIndex", "ifDescr", "ifType", "ifMtu", "ifSpeed", "ifPhysAddress", "ifAdminStatus",
                           "ifOperStatus", "ifLastChange", "ifInOctets", "ifInUcastPkts", "ifInNUcastPkts", "ifInDiscards",
                           "ifInErrors", "ifInUnknownProtos", "ifOutOctets", "ifOutUcastPkts", "ifOutNUcastPkts",
                           "ifOutDiscards", "ifOutErrors", "ifOutQLen", "ifSpecific"};
    int lineCount = 0;
    for (const auto& line : Lines(r.output)) {
      if (line.empty()) continue;
      ++lineCount;
      const auto cells = Split(line, '\t');
      for (int c = 1; c <= 22; ++c) {
        if (cells[0] == std::string(names[c]) + ".1") got[c].assign(cells.begin() + 1, cells.end());
      }
    }
    EXPECT_EQ(lineCount, 22) << "one line per column\n" << r.output;
    for (const auto& [column, values] : expected) EXPECT_EQ(got[column], values) << names[column] << " v" << version;
  }
}

TEST_F(SnmpAgainstSnmpd, SystemGroupWalkHasEveryObjectOfSnmpwalk) {
  const RunResult peer = agent_->Peer({"snmpwalk", "-v1", "-c", kSnmpCommunity, "-On", "127.0.0.1", "1.3.6.1.2.1.1"});
  const RunResult ours = Cli({"--what", "system", "--walk"});
  ASSERT_EQ(ours.status, 0) << ours.output;
  // The system group: one line per scalar, plus the sysORTable columns.
  std::size_t peerObjects = 0;
  for (const auto& line : Lines(peer.output)) peerObjects += line.rfind(".1.3.6.1.2.1.1.", 0) == 0;
  std::size_t ourValues = 0;
  for (const auto& line : Lines(ours.output))
    if (!line.empty()) ourValues += Split(line, '\t').size() - 1;
  EXPECT_EQ(ourValues, peerObjects) << ours.output << "\n---\n" << peer.output;
}

// The whole MIB-II subtree, as the benchmark walks it: the same objects in the same order as snmpwalk
// (version 1) and snmpbulkwalk (2c, which adds the 64-bit counters). Left out are the tables that
// change between two walks: the UDP endpoints (each walker's own socket) and the host resources
// (processes come and go).
TEST_F(SnmpAgainstSnmpd, WholeMib2WalkVisitsTheObjectsOfItsPeers) {
  auto stable = [](const std::string& oid) {
    for (const char* moving : {"1.3.6.1.2.1.7.5.", "1.3.6.1.2.1.7.7.", "1.3.6.1.2.1.25."})
      if (oid.rfind(moving, 0) == 0) return false;
    return true;
  };
  const struct {
    const char* version;
    const char* peer;
  } cases[] = {{"1", "snmpwalk"}, {"2c", "snmpbulkwalk"}};
  for (const auto& c : cases) {
    const RunResult peer = agent_->Peer({c.peer, std::string("-v") + c.version, "-c", kSnmpCommunity, "-On",
                                         "127.0.0.1", "1.3.6.1.2.1"});
    ASSERT_EQ(peer.status, 0) << peer.output;
    std::vector<std::string> expected;
    for (const auto& line : Lines(peer.output)) {
      const std::size_t eq = line.find(" = ");
      if (eq != std::string::npos && line[0] == '.' && stable(line.substr(1, eq - 1))) expected.push_back(line.substr(1, eq - 1));
    }
    const RunResult ours = Cli({"--json", "--what", "1.3.6.1.2.1", "--walk", "--snmp-version", c.version});
    ASSERT_EQ(ours.status, 0) << c.version;
    const CliJson doc = CheckCliDocument(ours, "snmp", std::string("MIB-II v") + c.version);
    ASSERT_FALSE(doc.is_discarded());
    std::vector<std::string> got;
    for (const auto& row : doc["rows"])
      if (stable(row["oid"].get<std::string>())) got.push_back(row["oid"].get<std::string>());
    EXPECT_GT(expected.size(), 500u) << c.peer;
    EXPECT_EQ(got, expected) << c.version;
  }
}

TEST_F(SnmpAgainstSnmpd, LongCommunityIsWrittenWithLongFormLengths) {
  for (const char* version : {"1", "2c"}) {
    const RunResult r = agent_->Cli({"snmp", "127.0.0.1", "--community", kSnmpLongCommunity, "--what", "sysName.0",
                                     "--get", "--snmp-version", version, "--timeout", "2000"});
    EXPECT_EQ(r.status, 0) << version << "\n" << r.output;
    EXPECT_EQ(r.output, std::string("sysName.0=") + kSnmpSysName + "\n\n") << version;
  }
}

TEST_F(SnmpAgainstSnmpd, WrongCommunityEndsWithTheTimeOut) {
  const RunResult r = agent_->Cli({"snmp", "127.0.0.1", "--community", "not-the-community", "--what", "sysName.0",
                                   "--get", "--timeout", "600"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "return code=10004 (Timed out)\n\n");
}

// Ctrl-C is the page's Stop: a walk waiting on an address without an agent ends at once with the
// return-code line, the cancelled line and status 130, in text and in the JSON document.
TEST_F(SnmpAgainstSnmpd, CtrlCStopsAWalk) {
  const std::vector<std::string> walk = {"snmp", "10.77.0.2", "--community", kSnmpCommunity, "--what", "ifTable",
                                         "--walk", "--timeout", "20000"};
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = agent_->InterruptedCli(walk, "1");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "the wait ends at the stop";
  EXPECT_EQ(r.status, 130) << r.output;
  EXPECT_EQ(r.output, "return code=10004 (Timed out)\n\n**cancelled**\n");

  std::vector<std::string> json = walk;
  json.insert(json.begin(), "--json");
  r = agent_->InterruptedCli(json, "1");
  EXPECT_EQ(r.status, 130) << r.output;
  const CliJson doc = CheckCliDocument(r, "snmp", "interrupted walk");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["outcome"]["status"], "interrupted");
  EXPECT_EQ(doc["summary"]["result"], "cancelled");
}

TEST_F(SnmpAgainstSnmpd, UnknownObjectSendsNothing) {
  const RunResult r = Cli({"--what", "nosuchobject", "--get"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "nosuchobject - Unknown object\n\n");
}

TEST_F(SnmpAgainstSnmpd, MissingInstanceAndEndOfMib) {
  const RunResult v1 = Cli({"--what", "sysDescr.7", "--get"});
  EXPECT_EQ(v1.status, 0) << v1.output;
  EXPECT_EQ(Lines(v1.output).at(0), "sysDescr.7") << "version 1: noSuchName; the final NULL ends the text";
  const RunResult v2 = Cli({"--what", "sysDescr.7", "--get", "--snmp-version", "2c"});
  EXPECT_EQ(Lines(v2.output).at(0), "sysDescr.7=noSuchInstance");
  const RunResult end = Cli({"--what", "1.3.6.1.6.3.99", "--next", "--snmp-version", "2c"});
  EXPECT_NE(end.output.find("=endOfMibView"), std::string::npos) << end.output;
}

TEST_F(SnmpAgainstSnmpd, JsonRowsAreTheBindings) {
  // *sysInfo: one row per object of the system group, texts without the formatter's quotes.
  RunResult r = Cli({"--json", "--what", "*sysInfo"});
  EXPECT_EQ(r.status, 0) << r.output;
  CliJson doc = CheckCliDocument(r, "snmp", "sysInfo");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["inputs"]["community"], kSnmpCommunity);
  EXPECT_EQ(doc["inputs"]["mode"], "next");
  EXPECT_EQ(doc["inputs"]["version"], "1");
  ASSERT_EQ(doc["rows"].size(), 6u) << r.output;
  const struct {
    const char* oid;
    const char* name;
    const char* type;
    const char* value;  // null: not compared
  } sys[] = {
      {"1.3.6.1.2.1.1.5.0", "sysName.0", "OCTET STRING", kSnmpSysName},
      {"1.3.6.1.2.1.1.1.0", "sysDescr.0", "OCTET STRING", nullptr},
      {"1.3.6.1.2.1.1.4.0", "sysContact.0", "OCTET STRING", kSnmpSysContact},
      {"1.3.6.1.2.1.1.6.0", "sysLocation.0", "OCTET STRING", kSnmpSysLocation},
      {"1.3.6.1.2.1.1.2.0", "sysObjectID.0", "OBJECT IDENTIFIER", "enterprises.8072.3.2.10"},
      {"1.3.6.1.2.1.1.3.0", "sysUpTime.0", "TimeTicks", nullptr},
  };
  for (std::size_t i = 0; i < std::size(sys); ++i) {
    const CliJson& row = doc["rows"][i];
    EXPECT_EQ(row["oid"], sys[i].oid) << i;
    EXPECT_EQ(row["name"], sys[i].name) << i;
    EXPECT_EQ(row["type"], sys[i].type) << i;
    if (sys[i].value) {
      EXPECT_EQ(row["value"], sys[i].value) << i;
    }
  }
  EXPECT_EQ(doc["summary"]["objects"], 6);

  // A walk: the rows are snmpwalk's objects in its order; integers are JSON numbers.
  const RunResult peer = agent_->Peer({"snmpwalk", "-v1", "-c", kSnmpCommunity, "-On", "-Oe", "127.0.0.1", "1.3.6.1.2.1.2.2"});
  ASSERT_EQ(peer.status, 0) << peer.output;
  std::vector<std::pair<std::string, std::string>> expected;  // oid, "TYPE: value"
  for (const auto& line : Lines(peer.output)) {
    const std::size_t eq = line.find(" = ");
    if (eq != std::string::npos) expected.emplace_back(line.substr(1, eq - 1), line.substr(eq + 3));
  }
  for (const char* version : {"1", "2c"}) {
    r = Cli({"--json", "--what", "ifTable", "--walk", "--snmp-version", version});
    EXPECT_EQ(r.status, 0) << r.output;
    doc = CheckCliDocument(r, "snmp", std::string("walk v") + version);
    ASSERT_FALSE(doc.is_discarded());
    ASSERT_EQ(doc["rows"].size(), expected.size()) << version;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const CliJson& row = doc["rows"][i];
      EXPECT_EQ(row["oid"], expected[i].first) << version;
      const std::string& peerValue = expected[i].second;
      if (peerValue.rfind("INTEGER: ", 0) == 0) {
        EXPECT_EQ(row["type"], "INTEGER") << row;
        ASSERT_TRUE(row["value"].is_number_integer()) << row;
        EXPECT_EQ(row["value"].get<long long>(), std::stoll(peerValue.substr(9))) << row;
      }
      if (peerValue.rfind("Gauge32: ", 0) == 0) {
        EXPECT_EQ(row["value"], std::stoll(peerValue.substr(9))) << row;
      }
    }
    EXPECT_EQ(doc["rows"][0]["name"], "ifIndex.1");
  }

  // Failing runs: the last output line is the message.
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } failures[] = {
      {"wrong community", {"--json", "snmp", "127.0.0.1", "--community", "not-the-community", "--what", "sysName.0", "--get",
                           "--timeout", "600"},
       "return code=10004 (Timed out)"},
      {"unknown object", {"--json", "snmp", "127.0.0.1", "--what", "nosuchobject", "--get"}, "nosuchobject - Unknown object"},
  };
  for (const auto& c : failures) {
    r = agent_->Cli(c.args);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
    doc = CheckCliDocument(r, "snmp", c.what);
    if (doc.is_discarded()) continue;
    EXPECT_EQ(doc["outcome"]["message"], c.message) << c.what;
    EXPECT_EQ(doc["rows"], CliJson::array()) << c.what;
  }
}

}  // namespace
}  // namespace tralbex::testing
