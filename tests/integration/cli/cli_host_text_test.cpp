// A typed host, server or URL with a CR or LF in it: every tool shows it escaped inside its own line,
// so the argument can never print a line of its own. Runs inside a namespace whose resolver has no
// server, so the odd names are looked up nowhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netns.h"

namespace tralbex::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kHost = "x.test\r\nFAKE LINE";

TEST(CliHostText, LineBreaksInAHostArgumentAreShownEscaped) {
  TRALBEX_REQUIRE_NETNS();
  Netns ns("cli-host");
  ASSERT_TRUE(ns.Ok()) << ns.Error();
  TempDir home("cli-host");
  const std::string host = kHost;
  const std::vector<std::vector<std::string>> cases = {
      {"ping", "--count", "1", host},
      {"ping", "--count", "1", "--raw", host},
      {"trace", "--engine", "echo", host},
      {"lookup", host},
      {"finger", "bob@" + host},
      {"info", "--whois-server", "127.0.0.1", "--domain-whois-server", "127.0.0.1", host},
      {"ldap", "--server", host, "--base", "o=t", "x"},
      {"snmp", host},
      {"throughput", "--count", "1", host},
      {"time", "--once", host},
      {"http", "http://" + host + "/"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {"env", "HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.Path() + "/config",
                                     BinDir() + "/tralbex-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = ns.Exec(argv, 30);
    const std::string what = args[0] + (args.size() > 2 && args[2] == "--raw" ? " --raw" : "");
    EXPECT_FALSE(r.timedOut) << what;
    EXPECT_NE(r.status, 0) << what << "\n" << r.output;
    EXPECT_THAT(r.output, HasSubstr("x.test<13><10>FAKE LINE")) << what;
    EXPECT_THAT(r.output, Not(HasSubstr("\nFAKE"))) << what << "\n" << r.output;
    EXPECT_THAT(r.output, Not(HasSubstr("\rFAKE"))) << what << "\n" << r.output;
  }
}

}  // namespace
}  // namespace tralbex::testing
