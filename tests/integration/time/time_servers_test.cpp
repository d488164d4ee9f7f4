// tralbex-cli time, settime and quote, and the program's -settime mode, against real servers in a
// namespace: Debian's inetd with its built-in time service, chrony serving NTP (started with -x, so it
// never touches the clock, which the namespace shares with this machine), and tralbex_test_timed for
// hostile answers and qotd. Names resolve through the namespace's own hosts file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cli_interrupt.h"
#include "cli_json.h"
#include "netns.h"

namespace tralbex::testing {
namespace {

// Addresses inside the namespace (all on its loopback).
constexpr const char* kHosts =
    "127.0.0.1 localhost time.test ntp.test\n"
    "127.0.0.2 unsync.test\n"
    "127.0.0.3 silent.test\n"
    "127.0.0.4 short.test\n"
    "127.0.0.5 endless.test\n"
    "127.0.0.6 empty.test\n"
    "127.0.0.7 quote.test\n"
    "127.0.0.8 kiss.test\n"
    "127.0.0.9 wrongmode.test\n"
    "127.0.0.10 zerotransmit.test\n"
    "127.0.0.11 spoofed.test\n"
    "127.0.0.12 nothing.test\n";

constexpr const char* kQuotation = "Time flies like an arrow.\r\n  -- a linguist\r\n";

class TimeServers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!NetnsAvailable() || FindProgram("inetd").empty() || FindProgram("chronyd").empty()) return;
    temp_ = new TempDir("tbx-time");
    ns_ = new Netns("time");
    if (!ns_->Ok()) return Fail("namespace: " + ns_->Error());
    ns_->WriteHosts(kHosts);
    // Time protocol: inetd's own service, stock, from a config of the test's. It listens on one address
    // only, so that the hostile servers can have port 37 of the others.
    const std::string inetdConf = temp_->Write("inetd.conf", "127.0.0.1:time stream tcp nowait root internal\n");
    if (ns_->Spawn({FindProgram("inetd"), "-d", inetdConf}, temp_->Path() + "/inetd.log") <= 0)
      return Fail("inetd did not start");
    // NTP: one chrony that serves its own clock as a local reference, one that has no reference and so
    // answers as unsynchronised. -x: chrony never sets the clock.
    auto chrony = [](const std::string& name, const std::string& address, bool local) {
      const std::string dir = temp_->Path() + "/" + name;
      const std::string conf = temp_->Write(name + ".conf", std::string(local ? "local stratum 8\n" : "") +
                                                                "allow all\nbindaddress " + address +
                                                                "\nport 123\ncmdport 0\npidfile " + dir + ".pid\n");
      return ns_->Spawn({FindProgram("chronyd"), "-x", "-d", "-f", conf}, dir + ".log") > 0;
    };
    if (!chrony("chrony-local", "127.0.0.1", true) || !chrony("chrony-unsync", "127.0.0.2", false))
      return Fail("chronyd did not start");
    const std::string timed = BinDir() + "/../tests/tralbex_test_timed";
    struct Server {
      const char* address;
      const char* port;
      const char* kind;
      const char* behaviour;
    } servers[] = {
        {"127.0.0.3", "37", "tcp", "silent"},        {"127.0.0.4", "37", "tcp", "short"},
        {"127.0.0.5", "37", "tcp", "endless"},       {"127.0.0.6", "37", "tcp", "empty"},
        {"127.0.0.8", "123", "sntp", "kiss"},        {"127.0.0.9", "123", "sntp", "wrongmode"},
        {"127.0.0.10", "123", "sntp", "zerotransmit"}, {"127.0.0.11", "123", "sntp", "spoofed"},
    };
    for (const auto& s : servers)
      if (ns_->Spawn({timed, s.address, s.port, s.kind, s.behaviour}, temp_->Path() + "/timed.log") <= 0)
        return Fail("tralbex_test_timed did not start");
    if (ns_->Spawn({timed, "127.0.0.7", "17", "tcp", "text", kQuotation}, temp_->Path() + "/qotd.log") <= 0)
      return Fail("the qotd server did not start");
    if (!ns_->WaitForTcp("127.0.0.1", 37))
      return Fail("inetd does not listen on 37: " + ::tralbex::testing::Run({"cat", temp_->Path() + "/inetd.log"}).output);
    if (!ns_->WaitForTcp("127.0.0.7", 17) || !ns_->WaitForTcp("127.0.0.5", 37)) return Fail("timed does not listen");
    ready_ = true;
    // chrony answers once it has read its configuration; give it the moment it needs.
    for (int i = 0; i < 50 && ready_; ++i) {
      RunResult r = ns_->Exec({Cli(), "time", "--protocol", "sntp", "--once", "ntp.test"}, 10);
      if (r.status == 0) break;
    }
  }
  static void Fail(const std::string& why) { why_ = why; }
  static void TearDownTestSuite() {
    delete ns_;
    delete temp_;
    ns_ = nullptr;
    temp_ = nullptr;
  }
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    TRALBEX_REQUIRE_PROGRAM("inetd");
    TRALBEX_REQUIRE_PROGRAM("chronyd");
    ASSERT_TRUE(ns_ && ns_->Ok() && ready_) << "the servers did not start: " << why_;
  }

  static std::string Cli() { return BinDir() + "/tralbex-cli"; }
  static RunResult Tool(std::vector<std::string> args, int timeout = 60) {
    args.insert(args.begin(), Cli());
    return ns_->Exec(args, timeout);
  }
  // tralbex-cli ARGS, sent SIGINT as Ctrl-C would `seconds` after it can take it.
  static RunResult Interrupted(std::vector<std::string> args, const char* seconds) {
    args.insert(args.begin(), Cli());
    return ns_->Exec(InterruptedCommand(args, seconds), 60);
  }
  // The same as an unprivileged user with no capabilities at all: the only way the real clock setter
  // is ever run by a test.
  static RunResult Unprivileged(std::vector<std::string> args) {
    std::vector<std::string> argv = {FindProgram("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups",
                                     "--inh-caps=-all", "--bounding-set=-all", "--no-new-privs"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ns_->Exec(argv, 60);
  }
  // The row of `server` in the output (tab-separated cells).
  static std::vector<std::string> RowOf(const std::string& output, const std::string& server) {
    std::size_t at = output.find("\n" + server + "\t");
    if (at == std::string::npos) return {};
    std::string line = output.substr(at + 1, output.find('\n', at + 1) - at - 1);
    std::vector<std::string> cells;
    for (std::size_t start = 0;;) {
      std::size_t tab = line.find('\t', start);
      cells.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    return cells;
  }

  static TempDir* temp_;
  static Netns* ns_;
  static bool ready_;
  static std::string why_;
};

TempDir* TimeServers::temp_ = nullptr;
Netns* TimeServers::ns_ = nullptr;
bool TimeServers::ready_ = false;
std::string TimeServers::why_;

TEST_F(TimeServers, InetdTimeServiceAgreesWithOurClock) {
  RunResult r = Tool({"time", "time.test", "--once"});
  EXPECT_EQ(r.status, 0) << r.output;
  auto row = RowOf(r.output, "time.test");
  ASSERT_EQ(row.size(), 5u) << r.output;
  EXPECT_TRUE(row[2] == "0 seconds" || row[2] == "1 seconds" || row[2] == "-1 seconds") << r.output;
  EXPECT_EQ(row[3], "0 hours");
  EXPECT_EQ(row[4], "Success");
  EXPECT_TRUE(std::regex_match(row[1], std::regex(R"(\d\d:\d\d:\d\d \d{4}/\d\d/\d\d)"))) << row[1];

  // An offset of -500 puts the remote time 18,000 seconds back.
  r = Tool({"time", "time.test", "--once", "--offset", "-500"});
  row = RowOf(r.output, "time.test");
  ASSERT_EQ(row.size(), 5u) << r.output;
  EXPECT_TRUE(row[2] == "18000 seconds" || row[2] == "18001 seconds" || row[2] == "17999 seconds") << r.output;
  EXPECT_EQ(row[3], "-5 hours");
}

TEST_F(TimeServers, ChronyAnswersSntpToTheMillisecond) {
  RunResult r = Tool({"time", "ntp.test", "--protocol", "sntp", "--once"});
  EXPECT_EQ(r.status, 0) << r.output;
  auto row = RowOf(r.output, "ntp.test");
  ASSERT_EQ(row.size(), 5u) << r.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(row[2], m, std::regex(R"((-?\d+) ms)"))) << row[2];
  EXPECT_LE(std::abs(std::stoi(m[1])), 50) << "the namespace shares this machine's clock";
  EXPECT_EQ(row[4].rfind("Success, stratum 8, delay ", 0), 0u) << row[4];

  r = Tool({"time", "unsync.test", "--protocol", "sntp", "--once"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(RowOf(r.output, "unsync.test").at(4), "23 - Server not synchronised.") << r.output;
}

TEST_F(TimeServers, HostileAndMissingServers) {
  // All asked at once, as the page does; the silent one takes the 5 s time-out.
  RunResult r = Tool({"time", "--once", "silent.test", "short.test", "endless.test", "empty.test", "nosuch.test",
                      "nothing.test"});
  EXPECT_EQ(r.status, 1) << r.output;
  struct Case {
    const char* server;
    const char* status;
  } cases[] = {
      {"silent.test", "10004 - No response."}, {"short.test", "15 - Short answer."},
      {"endless.test", "Success"},             {"empty.test", "14 - No response."},
      {"nosuch.test", "999 - Failed to resolve."}, {"nothing.test", "-1 - No response."},
  };
  for (const auto& c : cases) {
    auto row = RowOf(r.output, c.server);
    ASSERT_EQ(row.size(), 5u) << c.server << "\n" << r.output;
    EXPECT_EQ(row[4], c.status) << c.server;
    if (std::string(c.status) != "Success") {
      EXPECT_EQ(row[1], "???") << c.server;
      EXPECT_EQ(row[2], "???") << c.server;
    }
  }

  r = Tool({"time", "--once", "--protocol", "sntp", "kiss.test", "wrongmode.test", "zerotransmit.test",
            "spoofed.test"});
  struct SntpCase {
    const char* server;
    const char* status;
  } sntpCases[] = {
      {"kiss.test", "22 - Kiss-o'-death RATE."},
      {"wrongmode.test", "21 - Bad reply."},
      {"zerotransmit.test", "21 - Bad reply."},
      {"spoofed.test", "Success, stratum 2, delay "},
  };
  for (const auto& c : sntpCases) {
    auto row = RowOf(r.output, c.server);
    ASSERT_EQ(row.size(), 5u) << c.server << "\n" << r.output;
    EXPECT_EQ(row[4].rfind(c.status, 0), 0u) << c.server << ": " << row[4];
  }
  // The spoofed answer was an hour off; only the real one counts.
  std::smatch m;
  auto spoofed = RowOf(r.output, "spoofed.test");
  ASSERT_TRUE(std::regex_match(spoofed[2], m, std::regex(R"((-?\d+) ms)"))) << spoofed[2];
  EXPECT_LE(std::abs(std::stoi(m[1])), 50);
}

TEST_F(TimeServers, SetTimeDryRunAndWithoutPrivilege) {
  RunResult r = Tool({"settime", "time.test", "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(R"(Local clock would be set \(dry run\)\n\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\n)")))
      << r.output;
  r = Tool({"settime", "ntp.test", "--dry-run", "--protocol", "sntp", "--offset", "-500"});
  EXPECT_EQ(r.status, 0) << r.output;

  // Without --dry-run, only ever as a user who cannot set the clock: the plain message, status 1.
  TRALBEX_REQUIRE_PROGRAM("setpriv");
  r = Unprivileged({Cli(), "settime", "time.test"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Local clock not set\nSetting the clock needs root or the CAP_SYS_TIME capability\n"),
            std::string::npos)
      << r.output;

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"settime", "nosuch.test", "--dry-run"}, 1, "nosuch.test = Failed resolve\n"},
      {{"settime", "nothing.test", "--dry-run"}, 1, "nothing.test = No response (-1)\n"},
      {{"settime", "time.test", "12ab", "--dry-run"}, 2, "Offset \"12ab\" is not a number"},
      {{"settime", "time.test", "+99999", "--dry-run"}, 2, "Offset \"+99999\" is not a number"},
      {{"settime", "time.test", "--offset", "-99999", "--dry-run"}, 2, "Offset \"-99999\" is not a number"},
  };
  for (const auto& c : cases) {
    r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

TEST_F(TimeServers, ProgramSetTimeModeWithoutADisplay) {
  TRALBEX_REQUIRE_PROGRAM("setpriv");
  const std::string program = BinDir() + "/tralbex";
  if (FindProgram(program).empty() && access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "no GUI build";
  RunResult r = Unprivileged({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", program, "-settime", "time.test", "+100"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Setting the clock needs root or the CAP_SYS_TIME capability"), std::string::npos)
      << r.output;
  r = Unprivileged({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", program, "-SETTIME", "nosuch.test"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("nosuch.test = Failed resolve"), std::string::npos) << r.output;
}

TEST_F(TimeServers, QuoteFromTheNamespaceServer) {
  RunResult r = Tool({"quote", "quote.test"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "Time flies like an arrow.\n  -- a linguist\n\n");
  r = Tool({"quote", "nothing.test"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output, "Cannot get a quote from nothing.test: Connection Refused\n\n");
  r = Tool({"quote", "nosuch.test"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output, "Cannot get a quote from nosuch.test: Host name not resolved\n");
}

// Ctrl-C ends a time run that would ask again every minute: the round asked is printed and the status
// says how it went, as ping's does. Settime's query stops at once (three silent attempts would take
// 15 s) and sets nothing.
TEST_F(TimeServers, CtrlCEndsTimeAndSetTime) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* server;  // its one row, with this status text; none when null
    const char* rowStatus;
  } cases[] = {
      {"time, the round answered", {"time", "time.test"}, 0, "time.test", "Success"},
      {"time, the round failed", {"time", "nothing.test"}, 1, "nothing.test", "-1 - No response."},
      {"settime stopped in its query", {"settime", "silent.test", "--dry-run"}, 130, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    RunResult r = Interrupted(c.args, "1.5");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    EXPECT_LT(seconds, 4.0) << c.what;
    if (!c.server) {
      EXPECT_EQ(r.output, "") << c.what << ": a stopped query blames no server";
      continue;
    }
    EXPECT_EQ(RowOf(r.output, c.server).at(4), c.rowStatus) << c.what << "\n" << r.output;
    EXPECT_EQ(r.output.find("\n" + std::string(c.server) + "\t"), r.output.rfind("\n" + std::string(c.server) + "\t"))
        << c.what << ": one round only\n" << r.output;
  }

  // The documents: time's outcome is the last round's, and its summary says it was interrupted.
  RunResult r = Interrupted({"--json", "time", "time.test"}, "1.5");
  CliJson doc = CheckCliDocument(r, "time", "time interrupted");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(doc["summary"]["interrupted"], true);
  EXPECT_EQ(doc["summary"]["rounds"], 1);
  r = Interrupted({"--json", "settime", "silent.test", "--dry-run"}, "1");
  doc = CheckCliDocument(r, "settime", "settime interrupted");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(doc["summary"]["set"], false);
  EXPECT_TRUE(doc["summary"]["time"].is_null());
}

TEST_F(TimeServers, JsonDocumentsOfTimeSetTimeAndQuote) {
  // time: a row per server with typed fields; the failing server makes the run fail.
  RunResult r = Tool({"--json", "time", "--once", "--offset", "-500", "time.test", "ntp.test", "nothing.test"});
  CliJson doc = CheckCliDocument(r, "time", "time");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(doc["inputs"]["servers"], CliJson::parse(R"(["time.test", "ntp.test", "nothing.test"])"));
  EXPECT_EQ(doc["inputs"]["offset"], -500);
  EXPECT_EQ(doc["inputs"]["once"], true);
  EXPECT_EQ(doc["outcome"]["message"], "a server did not answer in the last round");
  EXPECT_EQ(doc["summary"]["answered"], 2);
  EXPECT_EQ(doc["summary"]["failed"], 1);
  ASSERT_EQ(doc["rows"].size(), 3u) << r.output;
  const struct {
    const char* server;
    bool ok;
    const char* status;
  } cases[] = {{"time.test", true, "Success"}, {"ntp.test", true, "Success"}, {"nothing.test", false, "-1 - No response."}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const CliJson& row = doc["rows"][i];
    const auto& c = cases[i];
    EXPECT_EQ(row["server"], c.server);
    EXPECT_EQ(row["round"], 1);
    EXPECT_EQ(row["status_code"].get<int>() == 0, c.ok) << c.server;
    if (!c.ok) {
      EXPECT_EQ(row["status"], c.status);
      EXPECT_TRUE(row["remote_time"].is_null() && row["offset_ms"].is_null()) << c.server;
      continue;
    }
    EXPECT_TRUE(std::regex_match(row["remote_time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << row["remote_time"];
    // -500 hundredths of an hour: the server's time with the offset is five hours behind ours.
    ASSERT_TRUE(row["offset_ms"].is_number_integer()) << c.server;
    EXPECT_NEAR(row["offset_ms"].get<double>(), -18000000.0, 2000.0) << c.server;
  }
  EXPECT_EQ(doc["rows"][0]["protocol"], "time");
  EXPECT_TRUE(doc["rows"][0]["delay_ms"].is_null());

  r = Tool({"--json", "time", "--once", "--protocol", "sntp", "ntp.test"});
  doc = CheckCliDocument(r, "time", "sntp");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(r.status, 0);
  const CliJson& row = doc["rows"].at(0);
  EXPECT_EQ(row["protocol"], "sntp");
  EXPECT_EQ(row["stratum"], 8);
  EXPECT_TRUE(row["delay_ms"].is_number());
  EXPECT_LE(std::abs(row["offset_ms"].get<long long>()), 50) << "the namespace shares this machine's clock";
  EXPECT_EQ(row["status"].get<std::string>().rfind("Success, stratum 8", 0), 0u);

  // settime --dry-run: the time that would be set; a server that is not there fails with its message.
  r = Tool({"--json", "settime", "time.test", "--dry-run"});
  doc = CheckCliDocument(r, "settime", "settime");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(doc["inputs"]["dry_run"], true);
  EXPECT_EQ(doc["summary"]["set"], false);
  EXPECT_NEAR(doc["summary"]["seconds_since_1970"].get<double>(), static_cast<double>(std::time(nullptr)), 5.0);
  r = Tool({"--json", "settime", "nothing.test", "--dry-run"});
  doc = CheckCliDocument(r, "settime", "settime failing");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(doc["outcome"]["message"], "nothing.test = No response (-1)");
  EXPECT_TRUE(doc["summary"]["time"].is_null());

  // quote: the quotation as the server sent it (CR LF kept), and the failure line as the message.
  r = Tool({"--json", "quote", "quote.test"});
  doc = CheckCliDocument(r, "quote", "quote");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(doc["summary"]["quote"], kQuotation);
  EXPECT_EQ(doc["summary"]["bytes"], std::string(kQuotation).size());
  EXPECT_EQ(doc["summary"]["end"], "complete");
  r = Tool({"--json", "quote", "nothing.test"});
  doc = CheckCliDocument(r, "quote", "quote failing");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(doc["outcome"]["message"], "Cannot get a quote from nothing.test: Connection Refused");
  EXPECT_EQ(doc["summary"]["quote"], "");
}

}  // namespace
}  // namespace tralbex::testing
