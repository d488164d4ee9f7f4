// tralbex-cli finger and whois against a real finger daemon under inetd and a registry-style whois
// server, on test hosts with their own name server.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "directory_hosts.h"

namespace tralbex::testing {
namespace {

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
};

DirectoryHosts* DirectoryTools::hosts_ = nullptr;

struct CliCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::string output;  // the whole output, or with `contains` a part of it
  bool contains;
};

TEST_F(DirectoryTools, FingerAgainstTheDaemon) {
  const CliCase cases[] = {
      {"a known user", {"finger", "alice@fingerhost.test"}, 0,
       "Alice Example\nLogin: alice\nName: Alice Example\nPlan: testing\n\n\n**complete**\n", false},
      {"the host's user list", {"finger", "@fingerhost.test"}, 0,
       "Users on fingerhost:\nalice    Alice Example\n\n\n**complete**\n", false},
      {"a text without @ is the host", {"finger", "fingerhost.test"}, 0, "Users on fingerhost:\n", true},
      {"an unknown user", {"finger", "nobody-here@fingerhost.test"}, 0, "no such user nobody-here\n", true},
      {"a dotted address with a reverse name", {"finger", "alice@10.77.0.2"}, 0, "Login: alice\n", true},
      {"a dotted address without a reverse name", {"finger", "alice@10.77.0.9"}, 1,
       "Failed to resolve address 10.77.0.9\n\n**complete**\n", false},
      {"a name that does not resolve", {"finger", "alice@nowhere.test"}, 1,
       "Failed to resolve name nowhere.test\n\n**complete**\n", false},
  };
  for (const auto& c : cases) {
    RunResult r = hosts_->Cli(c.args, 30);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    if (c.contains) {
      EXPECT_NE(r.output.find(c.output), std::string::npos) << c.what << "\n" << r.output;
    } else {
      EXPECT_EQ(r.output, c.output) << c.what;
    }
  }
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
       "Failed to connect\n\n**complete**\n", false},
  };
  for (const auto& c : cases) {
    RunResult r = hosts_->Cli(c.args, 30);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
    if (c.contains) {
      EXPECT_NE(r.output.find(c.output), std::string::npos) << c.what << "\n" << r.output;
    } else {
      EXPECT_EQ(r.output, c.output) << c.what;
    }
  }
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

}  // namespace
}  // namespace tralbex::testing
