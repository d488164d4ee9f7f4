// Ctrl-C on every tool of tralbex-cli: the run stops, ends with its cancelled line and exits 130; ping
// prints its summary and exits 0 when replies came.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "silent_host_cli.h"

namespace tralbex::testing {
namespace {

using ::testing::HasSubstr;

class CliInterrupt : public SilentHostCli {
 protected:
  CliInterrupt() : SilentHostCli("cli-int") {}

  // Runs tralbex-cli inside and sends it SIGINT after `seconds`.
  RunResult InterruptedCli(const std::vector<std::string>& args, const char* seconds = "1.5") {
    return ns_->Exec(CliCommand(args, seconds), 60);
  }
};

TEST_F(CliInterrupt, EveryToolStopsWithItsCancelledLineAndStatus) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    int status;
    std::string expected;  // in the output
  } cases[] = {
      {"ping with replies", {"ping", "--count", "0", "--delay", "0", "127.0.0.1"}, 0, "packets received"},
      {"ping without replies", {"ping", "--count", "0", "--delay", "0", kSilent}, 1, "0 packets received"},
      {"trace", {"trace", "--no-resolve", "--engine", "echo", "--timeout", "5000", kSilent}, 130, "Trace " + std::string(kSilent)},
      {"lookup", {"lookup", "--server", kSilent, "name.test"}, 130, "*** cancelled ***"},
      {"finger", {"finger", "someone@silent.test"}, 130, "**cancelled**"},
      {"whois", {"whois", "--server", "silent.test", "example"}, 130, "**cancelled**"},
      {"info", {"info", "--whois-server", kSilent, "--domain-whois-server", kSilent, kSilent}, 130, "Status:"},
      {"ldap", {"ldap", "--server", kSilent, "--base", "o=test", "Smith"}, 130, "**cancelled**"},
      {"quote", {"quote", kSilent}, 130, "\n"},  // its closing line is an empty one
  };
  for (const auto& c : cases) {
    RunResult r = InterruptedCli(c.args);
    EXPECT_FALSE(r.timedOut) << c.tool;
    EXPECT_EQ(r.status, c.status) << c.tool << "\n" << r.output;
    EXPECT_THAT(r.output, HasSubstr(c.expected)) << c.tool;
  }
}

TEST_F(CliInterrupt, UsageErrorsGoToStandardErrorWithStatus2) {
  for (const char* tool : {"ping", "trace"}) {
    RunResult r = ns_->Sh(BinDir() + "/tralbex-cli " + tool + " 0.0.0.0 2>/dev/null");
    EXPECT_EQ(r.status, 2) << tool;
    EXPECT_EQ(r.output, "") << tool << ": nothing on standard output";
    r = ns_->Sh(BinDir() + "/tralbex-cli " + tool + " 0.0.0.0 2>&1 >/dev/null");
    EXPECT_EQ(r.output, std::string(tool) + ": no host given\n");
  }
}

}  // namespace
}  // namespace tralbex::testing
