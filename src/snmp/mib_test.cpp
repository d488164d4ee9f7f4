// The MIB database: loading mib.txt, the lookups, and the shipped file.
#include "snmp/mib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "net/sinks.h"

namespace tralbex {
namespace {

class LogLines final : public TraceSink {
 public:
  void Line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

MibRef<CMibTable> Table(std::string_view text, TraceSink* log = nullptr) {
  auto table = MibRef<CMibTable>::Adopt(new CMibTable);
  table->LoadText(text, log);
  return table;
}

constexpr std::string_view kSmall =
    "# comment\n"
    "iso,1\norg,1.3\ndod,1.3.6\ninternet,1.3.6.1\nmgmt,1.3.6.1.2\nmib-2,1.3.6.1.2.1\n"
    "system,1.3.6.1.2.1.1\nsysDescr,1.3.6.1.2.1.1.1\nsysUpTime,1.3.6.1.2.1.1.3,uptime\n"
    "interfaces,1.3.6.1.2.1.2\nifTable,1.3.6.1.2.1.2.2\nifEntry,1.3.6.1.2.1.2.2.1\n"
    "ifDescr,1.3.6.1.2.1.2.2.1.2\nifInOctets,1.3.6.1.2.1.2.2.1.10\n";

TEST(SnmpMib, Lookups) {
  auto t = Table(kSmall);
  struct Case {
    const char* description;
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {"alias resolves", t->IdentifierOf("uptime").value_or("-"), "1.3.6.1.2.1.1.3"},
      {"name ignoring case", t->IdentifierOf("SYSUPTIME").value_or("-"), "1.3.6.1.2.1.1.3"},
      {"name of an identifier", t->NameOf("1.3.6.1.2.1.2.2").value_or("-"), "ifTable"},
      {"display with instance", t->DisplayName("1.3.6.1.2.1.2.2.1.10.4"), "ifInOctets.4"},
      {"display of an exact name", t->DisplayName("1.3.6.1.2.1.1.1"), "sysDescr"},
      {"display of an unknown tail", t->DisplayName("1.3.6.1.2.1.99.1"), "mib-2.99.1"},
      {"display without any name", t->DisplayName("2.5.4"), "2.5.4"},
      {"translate with instance", t->TranslateName("ifDescr.3").value_or("-"), "1.3.6.1.2.1.2.2.1.2.3"},
      {"translate a dotted number", t->TranslateName("3.1.2").value_or("-"), "3.1.2"},
      {"translate unknown", t->TranslateName("nosuchobject").value_or("-"), "-"},
      {"translate unknown with instance", t->TranslateName("nosuch.0").value_or("-"), "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.description;
  EXPECT_FALSE(t->NameOf("1.3.6.1.2.1.1.9"));
  EXPECT_FALSE(t->TranslateName(std::string(600, 'a')));
}

TEST(SnmpMib, AliasesAndPlacement) {
  auto t = Table("iso,1\norg,1.3\nsysUpTime,1.3.6.1.2.1.1.3,uptime\nhrUp,1.3.6.1.2.1.1.3\nUPTIME,1.3.6.1.2.1.1.3\n"
                 "multi,1.3.9,a;b\n");
  // Read before its ancestors, sysUpTime hangs directly under org and is found by that path.
  ASSERT_EQ(t->TopLevel().size(), 1u);
  EXPECT_EQ(t->TopLevel()[0]->Children()[0]->Children()[0]->Name(), "sysUpTime");
  auto item = t->FindByIdentifier("1.3.3");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Name(), "sysUpTime");
  EXPECT_EQ(item->Identifier(), "1.3.6.1.2.1.1.3");
  EXPECT_EQ(t->IdentifierOf("b").value_or("-"), "1.3.9");

  auto u = Table("iso,1\norg,1.3\ndod,1.3.6\ninternet,1.3.6.1\nmgmt,1.3.6.1.2\nmib-2,1.3.6.1.2.1\n"
                 "system,1.3.6.1.2.1.1\nsysUpTime,1.3.6.1.2.1.1.3,uptime\nhrUp,1.3.6.1.2.1.1.3\nUPTIME,1.3.6.1.2.1.1.3\n");
  auto up = u->FindByIdentifier("1.3.6.1.2.1.1.3");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->Aliases(), "uptime;hrUp");  // a name already known (any case) is not added again
  EXPECT_EQ(u->IdentifierOf("hrup").value_or("-"), "1.3.6.1.2.1.1.3");
}

TEST(SnmpMib, ParentlessEntryGoesToTheTop) {
  auto t = Table("mib-2,1.3.6.1.2.1\nsystem,1.3.6.1.2.1.1\n");
  ASSERT_EQ(t->TopLevel().size(), 1u);
  EXPECT_EQ(t->TopLevel()[0]->Arc(), 1);
  // Arc 1 at the top takes any identifier's first arc.
  EXPECT_EQ(t->NameOf("1.1").value_or("-"), "system");
}

TEST(SnmpMib, BadLinesAreSkippedAndLogged) {
  LogLines log;
  const std::string longLine = "x" + std::string(600, 'y') + ",1.3.6,tail";
  auto t = Table("iso,1\nno comma here\n,1.2\nname,\nword,abc\ngap,1..3\n;c,1.4\n a,1.5\n" + longLine +
                     "\nitu,0.5.1\nlast,1.3.7\n",
                 &log);
  EXPECT_EQ(t->IdentifierOf("last").value_or("-"), "1.3.7");
  for (const char* skipped : {"word", "gap", "c", " a", "name", "tail"}) EXPECT_FALSE(t->IdentifierOf(skipped)) << skipped;
  std::vector<std::string> rejected;
  for (const auto& l : log.lines)
    if (l.rfind("# rejected line", 0) == 0) rejected.push_back(l);
  ASSERT_EQ(rejected.size(), 6u);
  EXPECT_EQ(rejected[0], "# rejected line \"no comma here\"\r\n");
  EXPECT_EQ(rejected[3], "# rejected line \"word,abc\"\r\n");
  EXPECT_EQ(rejected[5].size(), std::string("# rejected line \"\"\r\n").size() + kMibMaxLine);
  // An entry without its parents is kept at the top level, and the log says so.
  EXPECT_EQ(t->IdentifierOf("itu").value_or("-"), "0.5.1");
  bool noParent = false;
  for (const auto& l : log.lines) noParent = noParent || l.rfind("# no parent for \"itu", 0) == 0;
  EXPECT_TRUE(noParent);
}

TEST(SnmpMib, MissingFile) {
  LogLines log;
  auto t = MibRef<CMibTable>::Adopt(new CMibTable);
  EXPECT_FALSE(t->Load("/nonexistent/mib.txt", &log));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "# failed to open /nonexistent/mib.txt\r\n");
  EXPECT_TRUE(t->Empty());
  EXPECT_EQ(t->TranslateName("1.3.6.1.2.1.1.1.0").value_or("-"), "1.3.6.1.2.1.1.1.0");
  EXPECT_FALSE(t->TranslateName("sysDescr.0"));
}

TEST(SnmpMib, ShippedFileNamesTheStandardObjects) {
  const char* source = std::getenv("TRALBEX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  LogLines log;
  auto t = MibRef<CMibTable>::Adopt(new CMibTable);
  ASSERT_TRUE(t->Load(std::string(source) + "/src/snmp/mib.txt", &log));
  EXPECT_EQ(log.lines.size(), 1u) << log.lines.back();  // only "# initializing from", nothing rejected
  struct Case {
    const char* name;
    const char* oid;
  };
  const Case cases[] = {
      {"sysDescr", "1.3.6.1.2.1.1.1"},       {"sysORTable", "1.3.6.1.2.1.1.9"},
      {"ifTable", "1.3.6.1.2.1.2.2"},        {"ifSpecific", "1.3.6.1.2.1.2.2.1.22"},
      {"atNetAddress", "1.3.6.1.2.1.3.1.1.3"}, {"ipRouteInfo", "1.3.6.1.2.1.4.21.1.13"},
      {"ipRoutingDiscards", "1.3.6.1.2.1.4.23"}, {"icmpOutAddrMaskReps", "1.3.6.1.2.1.5.26"},
      {"tcpOutRsts", "1.3.6.1.2.1.6.15"},    {"udpLocalPort", "1.3.6.1.2.1.7.5.1.2"},
      {"egpAs", "1.3.6.1.2.1.8.6"},          {"transmission", "1.3.6.1.2.1.10"},
      {"snmpInTooBigs", "1.3.6.1.2.1.11.8"}, {"snmpEnableAuthenTraps", "1.3.6.1.2.1.11.30"},
      {"ifName", "1.3.6.1.2.1.31.1.1.1.1"},  {"ifHCOutOctets", "1.3.6.1.2.1.31.1.1.1.10"},
      {"ifHighSpeed", "1.3.6.1.2.1.31.1.1.1.15"}, {"hrStorageUsed", "1.3.6.1.2.1.25.2.3.1.6"},
      {"hrSWRunName", "1.3.6.1.2.1.25.4.2.1.2"}, {"hrSystemUptime", "1.3.6.1.2.1.25.1.1"},
      {"enterprises", "1.3.6.1.4.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(t->IdentifierOf(c.name).value_or("-"), c.oid) << c.name;
  // Every entry sits under its real parent: the parent of each named identifier is named too.
  EXPECT_EQ(t->TopLevel().size(), 1u);
}

}  // namespace
}  // namespace tralbex
