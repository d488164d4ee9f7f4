// tralbex-cli --json as a whole: standard output holds the document and nothing else, Ctrl-C gives an
// "interrupted" document with status 130, and the About report's figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_json.h"
#include "silent_host_cli.h"

namespace tralbex::testing {
namespace {

class CliJsonRuns : public SilentHostCli {
 protected:
  CliJsonRuns() : SilentHostCli("cli-json") {}

  // Runs tralbex-cli --json inside with standard error thrown away, after `seconds` interrupted with
  // SIGINT (none when empty).
  RunResult Cli(std::vector<std::string> args, const std::string& seconds = "") {
    args.insert(args.begin(), "--json");
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null"};
    for (std::string& word : CliCommand(args, seconds)) argv.push_back(std::move(word));
    return ns_->Exec(argv, 60);
  }
};

TEST_F(CliJsonRuns, CtrlCEndsWithAnInterruptedDocument) {
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"whois", {"whois", "--server", "silent.test", "example"}},
      {"ldap", {"ldap", "--server", kSilent, "--base", "o=test", "Smith"}},
      {"http", {"http", std::string("http://") + kSilent + "/"}},
      {"scan", {"scan", kSilent, kSilent, "--services", "echo", "--timeout", "5000"}},
      {"quote", {"quote", kSilent}},
  };
  for (const auto& c : cases) {
    RunResult r = Cli(c.args, "1");
    EXPECT_EQ(r.status, 130) << c.tool << "\n" << r.output;
    // Nothing but the document on standard output.
    const CliJson doc = CliJson::parse(r.output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << c.tool << "\n" << r.output;
    CheckCliDocument(r, c.tool, c.tool);
    EXPECT_EQ(doc["outcome"]["status"], "interrupted") << c.tool;
  }
}

TEST_F(CliJsonRuns, AboutFiguresAreTyped) {
  ns_->WriteHosts("127.0.0.1 localhost\n127.0.1.1 aboutbox.test aboutbox\n");
  RunResult r = Cli({"about"});
  EXPECT_EQ(r.status, 0) << r.output;
  const CliJson doc = CliJson::parse(r.output, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.output;
  CheckCliDocument(r, "about", "about");
  const CliJson& s = doc["summary"];
  EXPECT_EQ(s["sockets_status"], "Running");
  EXPECT_TRUE(s["max_sockets"].is_number_unsigned() && s["max_sockets"].get<unsigned>() > 0) << s;
  EXPECT_EQ(s["max_udp_datagram"], 65507);
  EXPECT_TRUE(s["host_name"].is_string()) << s;
  EXPECT_TRUE(s["name_servers"].is_array()) << s;
  EXPECT_TRUE(s["available_memory_kb"].is_number_unsigned()) << s;
  ASSERT_FALSE(doc["rows"].empty()) << "the root file system is always listed";
  EXPECT_EQ(doc["rows"][0]["mount_point"], "/");
  for (const auto& row : doc["rows"]) {
    EXPECT_TRUE(row["available"].is_boolean()) << row;
    EXPECT_TRUE(row["available"] ? row["free_kb"].is_number_unsigned() : row["free_kb"].is_null()) << row;
  }
}

}  // namespace
}  // namespace tralbex::testing
