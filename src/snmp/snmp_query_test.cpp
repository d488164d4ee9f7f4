// The worker against a scripted agent on 127.0.0.1: the single modes, the walk's table, version 2c,
// and the faults a real network brings (silence, stale and stray datagrams, looping agents, Stop).
#include "snmp/snmp_query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/settings.h"
#include "snmp/mib.h"
#include "snmp/test_agent.h"

namespace tralbex {
namespace {

using namespace testing_snmp;

class SnmpWorker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureMibLoaded(std::string(std::getenv("TRALBEX_SOURCE_DIR")) + "/src/snmp/mib.txt"); }
  void SetUp() override {
    agent.AddStandard();
    agent.Start();
  }
  SnmpOutcome Run(const std::string& what, SnmpMode mode, SnmpVersion version = SnmpVersion::kV1,
                  unsigned timeoutMs = 2000, uint16_t port = 0) {
    SnmpRequest r;
    r.object = TranslateName(what).value_or(what);
    r.community = "public";
    r.host = "127.0.0.1";
    r.mode = mode;
    r.version = version;
    r.port = port ? port : agent.Port();
    r.timeoutMs = timeoutMs;
    r.settings = &settings;
    r.output = &output;
    r.page = &page;
    r.runState = &state;
    r.socket = &slot;
    return RunSnmpWorker(r);
  }

  TestAgent agent;
  StringOutput output;
  MemorySettingsStore settings;
  RunState state{Idle};
  SnmpSocketSlot slot;
  std::vector<std::string> whats;
  int tables = 0;
  CallbackPage page{[this](unsigned m, uintptr_t w, intptr_t) -> intptr_t {
    if (m == kSnmpNotifyWhat) whats.emplace_back(reinterpret_cast<const char*>(w));
    if (m == kSnmpNotifyTable) ++tables;
    return 0;
  }};
};

TEST_F(SnmpWorker, SysInfoInAnyMode) {
  for (SnmpMode mode : {SnmpMode::kGet, SnmpMode::kGetNext, SnmpMode::kWalk}) {
    output.SetText("");
    EXPECT_EQ(Run("*sysInfo", mode), SnmpOutcome::kAnswered);
    EXPECT_EQ(output.Text(),
              "sysName.0=agent\r\nsysDescr.0=\"Test agent 1.0\"\r\nsysContact.0=ops@example.org\r\n"
              "sysLocation.0=\"Rack 4\"\r\nsysObjectID.0=enterprises.8072.3.2.10sysUpTime.0=00:00:45\r\n\r\n");
    EXPECT_EQ(whats.back(), "*sysInfo");
    EXPECT_EQ(state.load(), Idle);
  }
}

TEST_F(SnmpWorker, GetShowsTheValueAndKeepsTheObject) {
  EXPECT_EQ(Run("sysDescr.0", SnmpMode::kGet), SnmpOutcome::kAnswered);
  EXPECT_EQ(output.Text(), "sysDescr.0=\"Test agent 1.0\"\r\n\r\n");
  EXPECT_EQ(whats.back(), "1.3.6.1.2.1.1.1.0");
}

TEST_F(SnmpWorker, GetNextStepsThroughTheMib) {
  std::string what = "1.3.6.1.2.1.1";
  const char* expected[] = {"sysDescr.0=\"Test agent 1.0\"", "sysObjectID.0=enterprises.8072.3.2.10",
                            "sysUpTime.0=00:00:45", "sysContact.0=ops@example.org"};
  for (const char* line : expected) {
    output.SetText("");
    ASSERT_EQ(Run(what, SnmpMode::kGetNext), SnmpOutcome::kAnswered);
    EXPECT_EQ(output.Text(), std::string(line) + "\r\n\r\n");
    what = whats.back();
  }
  EXPECT_EQ(what, "1.3.6.1.2.1.1.4.0");
}

TEST_F(SnmpWorker, WalkWritesOneLinePerColumn) {
  for (SnmpVersion version : {SnmpVersion::kV1, SnmpVersion::kV2c}) {
    output.SetText("");
    whats.clear();
    EXPECT_EQ(Run("ifTable", SnmpMode::kWalk, version), SnmpOutcome::kAnswered);
    EXPECT_EQ(output.Text(), "ifIndex.1\t1\t2\t3\r\nifDescr.1\tlo\teth0\teth1\r\nifInOctets.1\t1000\t2000\t3000\r\n")
        << SnmpVersionText(version);
    EXPECT_EQ(whats.back(), "1.3.6.1.2.1.2.2") << "the What field shows the object again";
  }
  EXPECT_EQ(tables, 2);
}

// Octets 0a and 0d in a value (a MAC address that starts with 0a) stay in the walk's row as hex, so the
// table keeps one line per column; a Get still shows a string's line breaks as lines.
TEST_F(SnmpWorker, WalkKeepsLineBreakOctetsInTheirRow) {
  TestAgent macs;
  macs.mib[{"1.3.6.1.2.1.1.5.0"}] = Str("line one\r\nline two");
  macs.mib[{"1.3.6.1.2.1.2.2.1.6.1"}] = Str("");
  macs.mib[{"1.3.6.1.2.1.2.2.1.6.2"}] = Str(std::string("\x0a\x1b\x06\x28\x59\xe8", 6));
  macs.mib[{"1.3.6.1.2.1.2.2.1.6.3"}] = Str(std::string("\x2e\x0d\x00\x11\x22\x33", 6));
  macs.Start();
  for (SnmpVersion version : {SnmpVersion::kV1, SnmpVersion::kV2c}) {
    output.SetText("");
    EXPECT_EQ(Run("ifPhysAddress", SnmpMode::kWalk, version, 2000, macs.Port()), SnmpOutcome::kAnswered);
    EXPECT_EQ(output.Text(), "ifPhysAddress.1\t\t0a1b062859e8\t.0d00112233\r\n") << SnmpVersionText(version);
  }
  output.SetText("");
  EXPECT_EQ(Run("sysName.0", SnmpMode::kGet, SnmpVersion::kV1, 2000, macs.Port()), SnmpOutcome::kAnswered);
  EXPECT_EQ(output.Text(), "sysName.0=\"line one\r\nline two\"\r\n\r\n");
}

// Only the "=" after the name is a column's tab: values with "=" of their own (a boot line, an alias)
// keep it, in the first column of a line and in the rows after it, scalar or table.
TEST_F(SnmpWorker, WalkKeepsAnEqualsSignInsideAValue) {
  TestAgent values;
  values.mib[{"1.3.6.1.2.1.25.1.1.0"}] = Int(4523, 0x43);
  values.mib[{"1.3.6.1.2.1.25.1.4.0"}] = Str("ro console=ttyS0 quiet");
  values.mib[{"1.3.6.1.2.1.25.1.5.0"}] = Int(2);
  values.mib[{"1.3.6.1.2.1.31.1.1.1.18.1"}] = Str("a=b");
  values.mib[{"1.3.6.1.2.1.31.1.1.1.18.2"}] = Str("c=d=e");
  values.Start();
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"hrSystem", "hrSystemUptime.0\t00:00:45\r\nhrSystemInitialLoadParameters.0\t\"ro console=ttyS0 quiet\"\r\nhrSystemNumUsers.0\t2\r\n"},
      {"ifAlias", "ifAlias.1\ta=b\tc=d=e\r\n"},
  };
  for (const auto& c : cases) {
    for (SnmpVersion version : {SnmpVersion::kV1, SnmpVersion::kV2c}) {
      output.SetText("");
      EXPECT_EQ(Run(c.what, SnmpMode::kWalk, version, 2000, values.Port()), SnmpOutcome::kAnswered);
      EXPECT_EQ(output.Text(), c.text) << c.what << " v" << SnmpVersionText(version);
    }
  }
}

TEST_F(SnmpWorker, BulkWalkNeedsFewerRequests) {
  Run("1.3.6.1.2.1", SnmpMode::kWalk, SnmpVersion::kV1);
  const int v1 = agent.requests.exchange(0);
  const std::string v1Text = output.Text();
  output.SetText("");
  Run("1.3.6.1.2.1", SnmpMode::kWalk, SnmpVersion::kV2c);
  EXPECT_EQ(output.Text(), v1Text);
  EXPECT_EQ(v1, 17);  // sixteen objects and the request that finds the end
  EXPECT_EQ(agent.requests.load(), 1);
}

TEST_F(SnmpWorker, WalkEndsAtTheEndOfTheMib) {
  // Past the last object: noSuchName (version 1) or endOfMibView (2c), not a loop.
  for (SnmpVersion version : {SnmpVersion::kV1, SnmpVersion::kV2c}) {
    output.SetText("");
    EXPECT_EQ(Run("1.3.6.1.2.1.4", SnmpMode::kWalk, version), SnmpOutcome::kAnswered);
    EXPECT_EQ(output.Text(), "ipForwarding.0\t1\r\n");
  }
}

TEST_F(SnmpWorker, WalkEndingOnAnErrorStatusFails) {
  // An agent that gives up in the middle of a walk: what came stays, a line says why, the run fails.
  // (One GetBulk takes the whole small table, so in 2c the agent fails at the first request.)
  const struct {
    SnmpVersion version;
    const char* errorFrom;
    std::string shown;
  } cases[] = {
      {SnmpVersion::kV1, "1.3.6.1.2.1.2.2.1.2.1", "ifIndex.1\t1\t2\t3\r\nifDescr.1\tlo"},
      {SnmpVersion::kV2c, "1.3.6.1.2.1.2.2", ""},
  };
  for (const auto& c : cases) {
    agent.SetErrorFrom(c.errorFrom);
    output.SetText("");
    EXPECT_EQ(Run("ifTable", SnmpMode::kWalk, c.version), SnmpOutcome::kFailed) << SnmpVersionText(c.version);
    EXPECT_EQ(output.Text(), c.shown + "\r\n(the agent answered with error status 5; the walk ends here)\r\n\r\n")
        << SnmpVersionText(c.version);
  }
}

TEST_F(SnmpWorker, WalkStaysInTheSubtreeByArcsNotByText) {
  // 1.3.6.1.2.1.99.10 begins with the text "1.3.6.1.2.1.99.1" but is not below it.
  agent.mib[{"1.3.6.1.2.1.99.1.0"}] = Int(1);
  agent.mib[{"1.3.6.1.2.1.99.10.0"}] = Int(10);
  for (SnmpVersion version : {SnmpVersion::kV1, SnmpVersion::kV2c}) {
    output.SetText("");
    EXPECT_EQ(Run("1.3.6.1.2.1.99.1", SnmpMode::kWalk, version), SnmpOutcome::kAnswered);
    EXPECT_EQ(output.Text(), "mib-2.99.1.0\t1\r\n") << SnmpVersionText(version);
  }
}

TEST_F(SnmpWorker, WalkEndsOnAnAgentThatRepeatsItself) {
  agent.repeatAt = "1.3.6.1.2.1.2.2.1.2.1";
  agent.repeatAfter = true;
  for (SnmpVersion version : {SnmpVersion::kV1, SnmpVersion::kV2c}) {
    output.SetText("");
    agent.requests = 0;
    EXPECT_EQ(Run("ifTable", SnmpMode::kWalk, version), SnmpOutcome::kAnswered);
    EXPECT_EQ(output.Text(), "ifIndex.1\t1\t2\t3\r\nifDescr.1\tlo\r\n") << SnmpVersionText(version);
    EXPECT_LE(agent.requests.load(), 6);
  }
}

TEST_F(SnmpWorker, SilentAgentEndsWithTheTimeOut) {
  agent.silent = true;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("sysDescr.0", SnmpMode::kGet, SnmpVersion::kV1, 300), SnmpOutcome::kFailed);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  EXPECT_EQ(output.Text(), "return code=10004 (Timed out)\r\n\r\n");
  EXPECT_FALSE(slot.Open());
}

TEST_F(SnmpWorker, UnknownObjectSendsNothing) {
  EXPECT_EQ(Run("nosuchobject", SnmpMode::kGet), SnmpOutcome::kUnknownObject);
  EXPECT_EQ(output.Text(), "nosuchobject - Unknown object\r\n\r\n");
  EXPECT_EQ(agent.requests.load(), 0);
}

TEST_F(SnmpWorker, StaleAndStrayDatagramsAreIgnored) {
  agent.staleFirst = true;
  EXPECT_EQ(Run("ifTable", SnmpMode::kWalk), SnmpOutcome::kAnswered);
  EXPECT_EQ(output.Text(), "ifIndex.1\t1\t2\t3\r\nifDescr.1\tlo\teth0\teth1\r\nifInOctets.1\t1000\t2000\t3000\r\n");
  agent.staleFirst = false;
  agent.strangerFirst = true;
  output.SetText("");
  EXPECT_EQ(Run("sysName.0", SnmpMode::kGet), SnmpOutcome::kAnswered);
  EXPECT_EQ(output.Text(), "sysName.0=agent\r\n\r\n");
}

TEST_F(SnmpWorker, OnlyStaleRepliesEndInTheTimeOutAndAreCounted) {
  agent.staleOnly = true;
  EXPECT_EQ(Run("sysName.0", SnmpMode::kGet, SnmpVersion::kV1, 300), SnmpOutcome::kFailed);
  EXPECT_EQ(output.Text(),
            "(1 datagrams from other senders or for other requests were ignored)\r\n"
            "return code=10004 (Timed out)\r\n\r\n");
}

TEST_F(SnmpWorker, StopDuringAWalkClosesTheWait) {
  agent.silent = true;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state = StopRequested;
    slot.Interrupt();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Run("ifTable", SnmpMode::kWalk, SnmpVersion::kV1, 5000), SnmpOutcome::kCancelled);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
  EXPECT_EQ(output.Text(), "return code=10004 (Timed out)\r\n\r\n**cancelled**\r\n");
  EXPECT_EQ(state.load(), Idle);
}

TEST_F(SnmpWorker, NamesFromTheSettingsRenameAPrefix) {
  settings.WriteTextSetting(kSnmpObjIdSection, "myIf", "1.3.6.1.2.1.2.2.1");
  EXPECT_EQ(TranslateBySettings("myIf.2.3", &settings), "1.3.6.1.2.1.2.2.1.2.3");
  EXPECT_EQ(TranslateBySettings("1.3.6.1", &settings), "1.3.6.1");
  // A value that contains its own key cannot keep the translation going.
  settings.WriteTextSetting(kSnmpObjIdSection, "loop", "loop.1");
  EXPECT_LE(TranslateBySettings("loop", &settings).size(), kSnmpMaxOidText);
  EXPECT_EQ(Run("myIf.2.3", SnmpMode::kGet), SnmpOutcome::kAnswered);
  EXPECT_EQ(output.Text(), "ifDescr.3=eth1\r\n\r\n");
}

TEST(SnmpSettingsTest, LoadSaveClamp) {
  MemorySettingsStore store;
  SnmpSettings defaults = SnmpSettings::Load(store);
  EXPECT_EQ(defaults.community, "wexalt");
  EXPECT_EQ(defaults.what, "*sysInfo");
  EXPECT_EQ(defaults.mode, SnmpMode::kGetNext);
  EXPECT_EQ(defaults.version, SnmpVersion::kV1);
  store.WriteIntSetting("SNMP", "How", 7);
  store.WriteTextSetting("SNMP", "Version", "3");
  store.WriteTextSetting("SNMP", "Community", std::string(400, 'c'));
  const SnmpSettings clamped = SnmpSettings::Load(store);
  EXPECT_EQ(clamped.mode, SnmpMode::kGetNext);
  EXPECT_EQ(clamped.version, SnmpVersion::kV1);
  EXPECT_EQ(clamped.community.size(), kSnmpMaxCommunity);
  SnmpSettings s;
  s.mode = SnmpMode::kWalk;
  s.version = SnmpVersion::kV2c;
  s.Save(store);
  EXPECT_EQ(store.ReadIntSetting("SNMP", "How", -1), 2);
  EXPECT_EQ(store.ReadTextSetting("SNMP", "Version", ""), "2c");
}

}  // namespace
}  // namespace tralbex
