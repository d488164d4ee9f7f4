// tralbex-cli finger and whois against a real finger daemon under inetd and a registry-style whois
// server, on test hosts with their own name server.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "cli_json.h"
#include "directory_hosts.h"

namespace tralbex::testing {
namespace {

struct CliCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string output;  // the whole output, or with `contains` a part of it
  bool contains;
};

class DirectoryTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    if (!NetnsAvailable(&why)) return;
    for (const char* program : {"inetd", "efingerd", "named"})
      if (FindProgram(program).empty()) return;
    hosts_ = new DirectoryHosts();
  }
  static void TearDownTestSuite() {
    delete hosts_;
    hosts_ = nullptr;
  }
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    TRALBEX_REQUIRE_PROGRAM("inetd");
    TRALBEX_REQUIRE_PROGRAM("efingerd");
    TRALBEX_REQUIRE_PROGRAM("named");
    ASSERT_NE(hosts_, nullptr);
    ASSERT_TRUE(hosts_->Ok()) << hosts_->Error();
  }
  static DirectoryHosts* hosts_;

  // Runs one case's command in the client namespace and checks its exit status and output.
  static void CheckCli(const CliCase& c) {
    RunResult r = hosts_->Cli(c.args, 30);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    if (c.contains) {
      EXPECT_NE(r.output.find(c.output), std::string::npos) << c.what << "\n" << r.output;
    } else {
      EXPECT_EQ(r.output, c.output) << c.what;
    }
  }
};

DirectoryHosts* DirectoryTools::hosts_ = nullptr;


TEST_F(DirectoryTools, FingerAgainstTheDaemon) {
  const CliCase cases[] = {
      {"a known user", {"finger", "alice@fingerhost.test"}, 0,
       "Alice Example\nLogin: alice\nName: Alice Example\nPlan: testing\n\n\n**complete**\n", false},
      {"the host's user list", {"finger", "@fingerhost.test"}, 0,
       "Users on fingerhost:\nalice    Alice Example\n\n\n**complete**\n", false},
      {"a text without @ is the host", {"finger", "fingerhost.test"}, 0, "Users on fingerhost:\n", true},
      {"an unknown user", {"finger", "nobody-here@fingerhost.test"}, 0, "no such user nobody-here\n", true},
      {"a dotted address with a reverse name", {"finger", "alice@10.77.0.2"}, 0, "Login: alice\n", true},
      // Typed addresses are connected to as they are; nothing answers at this one.
      {"a dotted address without a reverse name", {"finger", "alice@10.77.0.9"}, 1,
       "Failed to connect to 10.77.0.9 port 79: Host Unreachable\n\n**complete**\n", false},
      {"a name that does not resolve", {"finger", "alice@nowhere.test"}, 1,
       "Failed to resolve name nowhere.test\n\n**complete**\n", false},
  };
  for (const auto& c : cases) CheckCli(c);
}

TEST_F(DirectoryTools, WhoisAnswersAndFailures) {
  const CliCase cases[] = {
      {"bare LF answer shown with CR LF", {"--crlf", "whois", "lfonly", "--server", "whois.test"}, 0,
       "first line\r\nsecond line\r\nthird line\r\n\r\n**complete**\r\n", false},
      {"CR LF answer not doubled", {"--crlf", "whois", "NET 10.77.0.2", "--server", "whois.test"}, 0,
       "   Netname: TESTNET\r\n", true},
      {"no match", {"whois", "nothing.test", "--server", "whois.test"}, 0,
       "No match for \"nothing.test\".\n\n**complete**\n", false},
      {"server by address", {"whois", "example.test", "--server", "10.77.0.2"}, 0, "Domain Name: EXAMPLE.TEST\n",
       true},
      {"server name that does not resolve", {"whois", "x", "--server", "nowhere.test"}, 1,
       "Could not resolve the name.\n**complete**\n", false},
      {"server that refuses", {"whois", "x", "--server", "client.test"}, 1,
       "Failed to connect to client.test port 43: Connection Refused\n\n**complete**\n", false},
  };
  for (const auto& c : cases) CheckCli(c);
  EXPECT_NE(hosts_->WhoisLog().find("lfonly\n"), std::string::npos);
}

TEST_F(DirectoryTools, InterruptDuringASessionPrintsCancelled) {
  // The "slow" user's answer starts at once and then takes far longer than the test waits.
  const std::string log = "/tmp/tbx-finger-slow-" + std::to_string(getpid()) + ".log";
  pid_t pid = hosts_->Client().Spawn({BinDir() + "/tralbex-cli", "finger", "slow@fingerhost.test"}, log);
  ASSERT_GT(pid, 0);
  auto read = [&] {
    std::ifstream in(log);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  auto waitFor = [&](const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (read().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  };
  EXPECT_TRUE(waitFor("Login: slow")) << read();
  auto t0 = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  EXPECT_TRUE(waitFor("**cancelled**")) << read();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  hosts_->Client().Stop(pid);
  EXPECT_EQ(read().find("**complete**"), std::string::npos) << read();
  std::remove(log.c_str());
}

TEST_F(DirectoryTools, InfoRunsTheThreeStepsAndFillsTheForm) {
  hosts_->ClearWhoisLog();
  RunResult r = hosts_->Cli({"info", "www.example.test", "--whois-server", "whois.test", "--domain-whois-server",
                             "registry.test"},
                            60);
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* part : {
           "Host info www.example.test 2/3000/50/0; ",
           "\n\nOfficial name: host.example.test\nIP address: 10.77.0.2\nAliases: www.example.test\n\n",
           "host is reachable at 10.77.0.2 with ",
           "   Domain Name: EXAMPLE.TEST\n",
           "Official Name:\thost.example.test\n",
           "IP Addresses:\t10.77.0.2\n",
           "Aliases:\twww.example.test\n",
           "Domain Name:\tEXAMPLE.TEST\n",
           "Record last updated:\t04-Mar-1999\n",
           "Database last updated:\t17-Dec-2026 12:00:00 UTC\n",
           "Record created:\t15-Jan-1995\n",
           "Domain Servers:\t10.77.0.2\tNS1.EXAMPLE.TEST\nDomain Servers:\t10.77.0.3\tNS2.EXAMPLE.TEST\n",
           "Contact:\n\tAdministrative Contact, Technical Contact:\n\tHostmaster, Example",
           "Status:\tFinished.\n",
       })
    EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n--- in ---\n" << r.output;
  // The official name is unknown to the address registry; its domain is asked at the name registry.
  EXPECT_EQ(hosts_->WhoisLog(), "host.example.test\nexample.test\n");
}

TEST_F(DirectoryTools, InfoForUnresolvedHostsStillAsksWhois) {
  const struct {
    const char* what;
    const char* host;
    std::vector<std::string> parts;
    const char* asked;
  } cases[] = {
      {"a name that does not resolve",
       "nowhere.test",
       {"Failed to resolve name nowhere.test\n", "Status:\tERROR: Failed to resolve host name.\n"},
       "nowhere.test\nnowhere\n"},
      {"an address without a reverse name",
       "10.77.0.9",
       {"Failed to resolve address 10.77.0.9\n", "ping 10.77.0.9 ", "packet 2            failed, retcode = ",
        "Status:\tERROR: Failed to resolve host address.\n"},
       "10.77.0.9\n10.77.0\n10.77\n10\n"},
  };
  for (const auto& c : cases) {
    hosts_->ClearWhoisLog();
    RunResult r = hosts_->Cli({"info", c.host, "--whois-server", "whois.test", "--domain-whois-server", "registry.test"},
                              60);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
    for (const auto& part : c.parts)
      EXPECT_NE(r.output.find(part), std::string::npos) << c.what << ": " << part << "\n--- in ---\n" << r.output;
    EXPECT_EQ(r.output.find("host is reachable"), std::string::npos) << c.what;
    EXPECT_EQ(hosts_->WhoisLog(), c.asked) << c.what;
  }
}

// A client whose ping_group_range admits nobody: root's reachability step goes raw without being asked;
// a user without CAP_NET_RAW is told what to change instead of failing each echo with a bare -1.
TEST_F(DirectoryTools, InfoEchoFollowsWhatTheSystemAllows) {
  TRALBEX_REQUIRE_PROGRAM("setpriv");
  Netns& client = hosts_->Client();
  ASSERT_EQ(client.Sh("echo '1 0' > /proc/sys/net/ipv4/ping_group_range").status, 0);
  const std::vector<std::string> info = {BinDir() + "/tralbex-cli", "info", kServerAddress, "--whois-server",
                                         "whois.test"};
  RunResult root = client.Exec(info, 60);
  std::vector<std::string> asUser = {"env", "HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent", "setpriv",
                                     "--reuid=65534", "--regid=65534", "--clear-groups"};
  asUser.insert(asUser.end(), info.begin(), info.end());
  RunResult user = client.Exec(asUser, 60);
  ASSERT_EQ(client.Sh("echo '0 2147483647' > /proc/sys/net/ipv4/ping_group_range").status, 0);

  EXPECT_NE(root.output.find(std::string("host is reachable at ") + kServerAddress), std::string::npos) << root.output;
  EXPECT_EQ(user.output.find("retcode"), std::string::npos) << user.output;
  EXPECT_EQ(user.output.find("host is reachable"), std::string::npos) << user.output;
  for (const char* part : {"sysctl -w net.ipv4.ping_group_range", "setcap cap_net_raw+ep", "root"})
    EXPECT_NE(user.output.find(part), std::string::npos) << part << "\n" << user.output;
  EXPECT_NE(user.output.find("Domain Name:"), std::string::npos) << "the other steps still run\n" << user.output;
}

TEST_F(DirectoryTools, FingerAndWhoisJsonDocuments) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* tool;
    const char* server;
    int port;
    const char* end;
    std::string response;  // the whole response, as the server sent it
    const char* message;   // of a failed run
  } cases[] = {
      {"finger a user", {"--json", "finger", "alice@fingerhost.test"}, 0, "finger", "fingerhost.test", 79, "complete",
       // efingerd's own mix of line ends, kept as they came
       "Alice Example\r\nLogin: alice\nName: Alice Example\nPlan: testing\n\r\n", ""},
      {"whois with bare LF lines", {"--json", "whois", "lfonly", "--server", "whois.test"}, 0, "whois", "whois.test",
       43, "complete", "first line\nsecond line\nthird line\n", ""},
      {"finger a name that does not resolve", {"--json", "finger", "alice@nowhere.test"}, 1, "finger", "nowhere.test",
       79, "failed", "", "Failed to resolve name nowhere.test"},
      {"whois at a server that refuses", {"--json", "whois", "x", "--server", "client.test"}, 1, "whois", "client.test",
       43, "failed", "", "Failed to connect to client.test port 43: Connection Refused"},
  };
  for (const auto& c : cases) {
    RunResult r = hosts_->Cli(c.args, 30);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    CliJson doc = CheckCliDocument(r, c.tool, c.what);
    if (doc.is_discarded()) continue;
    EXPECT_EQ(doc["summary"]["server"], c.server) << c.what;
    EXPECT_EQ(doc["summary"]["port"], c.port) << c.what;
    EXPECT_EQ(doc["summary"]["end"], c.end) << c.what;
    EXPECT_EQ(doc["summary"]["response"], c.response) << c.what;
    EXPECT_EQ(doc["summary"]["bytes"], c.response.size()) << c.what;
    if (c.status != 0) {
      EXPECT_EQ(doc["outcome"]["message"], c.message) << c.what;
    }
  }
  // Finger's inputs split the target; whois's name the query and the server.
  RunResult r = hosts_->Cli({"--json", "finger", "alice@fingerhost.test"}, 30);
  CliJson doc = CliDocument(r);
  ASSERT_FALSE(doc.is_discarded()) << r.output;
  EXPECT_EQ(doc["inputs"], CliJson::parse(R"({"target": "alice@fingerhost.test", "host": "fingerhost.test",
                                              "user": "alice"})"));
  r = hosts_->Cli({"--json", "whois", "NET 10.77.0.2", "--server", "whois.test"}, 30);
  doc = CliDocument(r);
  ASSERT_FALSE(doc.is_discarded()) << r.output;
  EXPECT_EQ(doc["inputs"], CliJson::parse(R"({"query": "NET 10.77.0.2", "server": "whois.test"})"));
  EXPECT_NE(doc["summary"]["response"].get<std::string>().find("   Netname: TESTNET\r\n"), std::string::npos);
}

TEST_F(DirectoryTools, InfoJsonDocument) {
  RunResult r = hosts_->Cli({"--json", "info", "www.example.test", "--whois-server", "whois.test",
                             "--domain-whois-server", "registry.test"},
                            60);
  EXPECT_EQ(r.status, 0) << r.output;
  CliJson doc = CheckCliDocument(r, "info", "info");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["inputs"], CliJson::parse(R"({"host": "www.example.test", "whois_server": "whois.test",
                                              "domain_whois_server": "registry.test"})"));
  const CliJson& s = doc["summary"];
  EXPECT_EQ(s["official_name"], "host.example.test");
  EXPECT_EQ(s["addresses"], CliJson::parse(R"(["10.77.0.2"])"));
  EXPECT_EQ(s["aliases"], CliJson::parse(R"(["www.example.test"])"));
  EXPECT_EQ(s["domain_name"], "EXAMPLE.TEST");
  EXPECT_EQ(s["record_updated"], "04-Mar-1999");
  EXPECT_EQ(s["database_updated"], "17-Dec-2026 12:00:00 UTC");
  EXPECT_EQ(s["record_created"], "15-Jan-1995");
  EXPECT_EQ(s["name_servers"], CliJson::parse(R"([{"address": "10.77.0.2", "name": "NS1.EXAMPLE.TEST"},
                                                  {"address": "10.77.0.3", "name": "NS2.EXAMPLE.TEST"}])"));
  EXPECT_EQ(s["contact"].get<std::string>().rfind("Administrative Contact, Technical Contact:\nHostmaster, Example", 0), 0u)
      << s["contact"];
  EXPECT_EQ(s["status"], "Finished.");
  EXPECT_NE(s["output"].get<std::string>().find("host is reachable at 10.77.0.2 with "), std::string::npos);

  r = hosts_->Cli({"--json", "info", "nowhere.test", "--whois-server", "whois.test", "--domain-whois-server",
                   "registry.test"},
                  60);
  EXPECT_EQ(r.status, 1) << r.output;
  doc = CheckCliDocument(r, "info", "info failing");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["outcome"]["message"], "ERROR: Failed to resolve host name.");
  EXPECT_EQ(doc["summary"]["addresses"], CliJson::array());
}

}  // namespace
}  // namespace tralbex::testing
