// tralbex-cli winnet against two Samba servers in one workgroup: each category's lines, the server
// query, a refused guest and the user's password, an invalid name, and Ctrl-C. The share lists are
// compared with what smbclient lists of the same servers.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include "cli_interrupt.h"
#include "cli_json.h"
#include "samba_hosts.h"

namespace tralbex::testing {
namespace {

class WinNet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!NetnsAvailable()) return;
    for (const char* program : {"smbd", "nmbd", "smbclient", "pdbedit"})
      if (FindProgram(program).empty()) return;
    hosts_ = new SambaHosts();
    browseReady_ = hosts_->Ok() && hosts_->WaitForBrowseList(std::getenv("WINNET_WAIT") ? std::atoi(std::getenv("WINNET_WAIT")) : 90);
    if (hosts_->Ok()) passwordFile_ = hosts_->Folder() + "/password";
    if (hosts_->Ok()) ::tralbex::testing::Run({"sh", "-c", std::string("printf '%s\\n' '") + kSmbPassword + "' > " + passwordFile_});
  }
  static void TearDownTestSuite() {
    delete hosts_;
    hosts_ = nullptr;
  }
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    for (const char* program : {"smbd", "nmbd", "smbclient", "pdbedit"}) TRALBEX_REQUIRE_PROGRAM(program);
    ASSERT_NE(hosts_, nullptr);
    ASSERT_TRUE(hosts_->Ok()) << hosts_->Error();
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The disk shares smbclient lists of a server, without the hidden ones.
  static std::set<std::string> SmbclientShares(const std::string& server, bool withUser) {
    std::vector<std::string> argv = {"smbclient", "-s", hosts_->ClientConf(), "-L", server, "-g"};
    if (withUser) {
      argv.insert(argv.end(), {"-U", std::string(kSmbUser) + "%" + kSmbPassword});
    } else {
      argv.push_back("-N");
    }
    std::set<std::string> shares;
    for (const std::string& line : Lines(hosts_->Exec(argv, 30).output)) {
      if (line.rfind("Disk|", 0) != 0) continue;
      std::string name = line.substr(5, line.find('|', 5) - 5);
      if (!name.empty() && name.back() != '$') shares.insert("\\\\" + server + "\\" + name);
    }
    return shares;
  }
  static SambaHosts* hosts_;
  static bool browseReady_;
  static std::string passwordFile_;
};

SambaHosts* WinNet::hosts_ = nullptr;
bool WinNet::browseReady_ = false;
std::string WinNet::passwordFile_;

TEST_F(WinNet, AllListsTheWorkgroupServersWithAddressesAndVisibleShares) {
  ASSERT_TRUE(browseReady_) << "the master browser never listed both servers:\n" << hosts_->lastBrowse_;
  RunResult r = hosts_->Cli({"winnet", "all", "--user", kSmbUser, "--password-file", passwordFile_});
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::string> lines = Lines(r.output);
  std::set<std::string> got(lines.begin(), lines.end());
  for (const std::string& want : {std::string("SMB/CIFS network"), std::string(kWorkgroup),
                                  "\\\\ALPHA = " + std::string(kAlphaAddress), "\\\\BRAVO = " + std::string(kBravoAddress)})
    EXPECT_TRUE(got.count(want)) << want << "\n" << r.output;
  // The shares are those smbclient lists, depth first under their server; hidden ones are left out.
  std::set<std::string> want = SmbclientShares("ALPHA", false);
  std::set<std::string> bravo = SmbclientShares("BRAVO", true);
  want.insert(bravo.begin(), bravo.end());
  ASSERT_FALSE(want.empty());
  std::set<std::string> shares;
  for (const std::string& line : lines)
    if (line.find('\\', 2) != std::string::npos) shares.insert(line);
  EXPECT_EQ(shares, want) << r.output;
  EXPECT_TRUE(shares.count("\\\\ALPHA\\public"));
  EXPECT_EQ(r.output.find("hidden$"), std::string::npos);
}

// The page itself, run in the client's namespace, shows the same walk; the picture is kept for looking at.
TEST_F(WinNet, ThePageWalksTheNetworkAndIsRendered) {
  ASSERT_TRUE(browseReady_);
  const std::string shot = BinDir() + "/../screenshots/winnet-all.png";
  ::tralbex::testing::Run({"mkdir", "-p", BinDir() + "/../screenshots"});
  RunResult r = hosts_->Exec({BinDir() + "/../tests/winnet_page_shot", shot, "all", kSmbUser, kSmbPassword}, 90);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(::tralbex::testing::Run({"test", "-s", shot}).status, 0);
  for (const std::string& want : {std::string(kWorkgroup) + "\n", "\\\\ALPHA = " + std::string(kAlphaAddress) + "\n",
                                  std::string("\\\\ALPHA\\public\n"), std::string("\\\\BRAVO\\secret\n")})
    EXPECT_NE(r.output.find(want), std::string::npos) << want << "\n" << r.output;
}

TEST_F(WinNet, EachCategoryWritesOnlyItsLines) {
  ASSERT_TRUE(browseReady_);
  const struct {
    const char* category;
    std::vector<std::string> lines;
  } cases[] = {
      {"networks", {"SMB/CIFS network"}},
      {"DOMAINS", {kWorkgroup}},
      {"servers", {"\\\\ALPHA = " + std::string(kAlphaAddress), "\\\\BRAVO = " + std::string(kBravoAddress)}},
  };
  for (const auto& c : cases) {
    RunResult r = hosts_->Cli({"winnet", c.category, "--user", kSmbUser, "--password-file", passwordFile_});
    EXPECT_EQ(r.status, 0) << c.category << "\n" << r.output;
    EXPECT_EQ(Lines(r.output), c.lines) << c.category;
  }
}

TEST_F(WinNet, AGuestRefusedByAServerGetsALineNamingItAndFails) {
  ASSERT_TRUE(browseReady_);
  RunResult r = hosts_->Cli({"winnet", "shares"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("\\\\ALPHA\\public\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("smb://BRAVO: access denied\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("\\\\BRAVO\\"), std::string::npos) << r.output;
  // With the user's password BRAVO lists its shares, the protected one too.
  RunResult withUser = hosts_->Cli({"winnet", "shares", "--user", kSmbUser, "--password-file", passwordFile_});
  EXPECT_EQ(withUser.status, 0) << withUser.output;
  EXPECT_NE(withUser.output.find("\\\\BRAVO\\secret\n"), std::string::npos) << withUser.output;
}

TEST_F(WinNet, AServersInformationAndBadNames) {
  RunResult alpha = hosts_->Cli({"winnet", "ALPHA"});
  EXPECT_EQ(alpha.status, 0) << alpha.output;
  std::vector<std::string> lines = Lines(alpha.output);
  ASSERT_GE(lines.size(), 5u) << alpha.output;
  EXPECT_EQ(lines[0], "ALPHA");
  EXPECT_EQ(lines[1].rfind("WinNet Version ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "  Workstation");
  EXPECT_EQ(lines[3], "  Server");
  EXPECT_EQ(lines[lines.size() - 2], "Alpha test server");
  EXPECT_EQ(lines.back(), "completed");

  const struct {
    const char* name;
    const char* first;
  } bad[] = {{"bad/name", "Invalid server name \"bad/name\""},
             {"two words", "Invalid server name \"two words\""},
             {"NOSUCHHOST", "Failed to get info. "}};
  for (const auto& c : bad) {
    RunResult r = hosts_->Cli({"winnet", c.name}, 90);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
    EXPECT_EQ(r.output.rfind(c.first, 0), 0u) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find("completed\n"), std::string::npos) << r.output;
  }
}

TEST_F(WinNet, JsonRowsOfTheWalkAndOfAServer) {
  ASSERT_TRUE(browseReady_);
  RunResult r = hosts_->Cli({"--json", "winnet", "servers", "--user", kSmbUser, "--password-file", passwordFile_});
  EXPECT_EQ(r.status, 0) << r.output;
  CliJson doc = CheckCliDocument(r, "winnet", "servers");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["inputs"]["category"], "servers");
  EXPECT_EQ(doc["inputs"]["user"], kSmbUser);
  CliJson servers = CliJson::array();
  for (const auto& [name, address] : {std::pair{"\\\\ALPHA", kAlphaAddress}, std::pair{"\\\\BRAVO", kBravoAddress}})
    servers.push_back({{"kind", "server"}, {"name", name}, {"address", address}, {"comment", nullptr}});
  EXPECT_EQ(doc["rows"], servers);
  EXPECT_EQ(doc["summary"]["entries"], 2);
  EXPECT_EQ(doc["summary"]["failures"], 0);

  // A guest: BRAVO refuses, the walk goes on with ALPHA's shares and the run fails.
  r = hosts_->Cli({"--json", "winnet", "shares"});
  EXPECT_EQ(r.status, 1) << r.output;
  doc = CheckCliDocument(r, "winnet", "shares as a guest");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["summary"]["errors"], CliJson::parse(R"([{"container": "smb://BRAVO", "error": "access denied"}])"));
  bool alphaPublic = false;
  for (const auto& row : doc["rows"]) {
    EXPECT_EQ(row["kind"], "share") << row;
    EXPECT_EQ(row["name"].get<std::string>().rfind("\\\\ALPHA\\", 0), 0u) << row;
    alphaPublic = alphaPublic || row["name"] == "\\\\ALPHA\\public";
  }
  EXPECT_TRUE(alphaPublic) << doc["rows"];
  EXPECT_EQ(doc["outcome"]["message"], "1 container(s) could not be read");

  // A server's information; a bad name fails with its line.
  r = hosts_->Cli({"--json", "winnet", "ALPHA"});
  EXPECT_EQ(r.status, 0) << r.output;
  doc = CheckCliDocument(r, "winnet", "server");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["inputs"]["server"], "ALPHA");
  EXPECT_EQ(doc["rows"], CliJson::parse(R"([{"kind": "server", "name": "ALPHA", "address": null,
                                             "comment": "Alpha test server"}])"));
  EXPECT_EQ(doc["summary"]["types"], CliJson::parse(R"(["Workstation", "Server"])"));
  EXPECT_TRUE(doc["summary"]["type_bits"].is_number_integer());
  r = hosts_->Cli({"--json", "winnet", "bad/name"});
  EXPECT_EQ(r.status, 1) << r.output;
  doc = CheckCliDocument(r, "winnet", "bad name");
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["outcome"]["message"], "Invalid server name \"bad/name\"");
}

TEST_F(WinNet, CtrlCEndsAQueryOfAServerThatNeverAnswers) {
  // An address on the link where nobody answers: the query would wait for the library's own time-out.
  const std::string argv0 = BinDir() + "/tralbex-cli";
  auto start = std::chrono::steady_clock::now();
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string leaks = std::string("ASAN_OPTIONS='") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0' ";
  RunResult r = hosts_->Client().Sh("( HOME=" + hosts_->Folder() + "/client " + leaks + argv0 + " winnet 10.78.0.99 & pid=$!; " + kWaitUntilInterruptTaken + "sleep 0.5; kill -INT $pid; wait $pid )", 30);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 130) << r.output;
  EXPECT_LT(seconds, 3.0);
}


// The walk's lists run in helper processes; Ctrl-C ends the walk at once and leaves none of them.
TEST_F(WinNet, CtrlCEndsAWalkAndItsHelpers) {
  ASSERT_TRUE(browseReady_);
  const std::string argv0 = BinDir() + "/tralbex-cli";
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string leaks = std::string("ASAN_OPTIONS='") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0' ";
  auto start = std::chrono::steady_clock::now();
  RunResult r = hosts_->Client().Sh("( HOME=" + hosts_->Folder() + "/client " + leaks + argv0 +
                                        " winnet all & pid=$!; " + kWaitUntilInterruptTaken + "sleep 0.3; kids=$(pgrep -P $pid); kill -INT $pid; "
                                        "wait $pid; rc=$?; sleep 0.3; for k in $kids; do kill -0 $k 2>/dev/null && "
                                        "echo left $k; done; exit $rc )",
                                    30);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 130) << r.output;
  EXPECT_EQ(r.output.find("left "), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(": "), std::string::npos) << "a stopped list is no failure\n" << r.output;
  EXPECT_LT(seconds, 3.0);
}

}  // namespace
}  // namespace tralbex::testing
