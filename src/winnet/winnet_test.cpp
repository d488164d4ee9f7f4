#include "winnet/winnet.h"

#include <gtest/gtest.h>

#include <map>

#include "net/sinks.h"

namespace tralbex::winnet {
namespace {

TEST(WinNetCategory, TextsChooseKindBitsIgnoringCase) {
  const struct {
    const char* text;
    unsigned bits;
  } cases[] = {{"all", kAll},         {"networks", kNetworks}, {"domains", kDomains}, {"SERVERS", kServers},
               {"Shares", kShares},   {"ALPHA", 0},            {"share", 0},          {"", 0},
               {"all ", 0}};
  for (const auto& c : cases) EXPECT_EQ(CategoryBits(c.text), c.bits) << c.text;
}

// A network of one provider, one workgroup with two servers (one that does not resolve, one whose
// share list is refused) and their shares.
class FakeNetwork : public NetworkBrowser {
 public:
  std::map<std::string, std::vector<NetResource>> children;  // by url; "" is the top
  std::map<std::string, std::string> failures;               // url -> reason
  std::map<std::string, std::string> addresses;
  std::vector<std::string> opened;
  RunState* stopAfterOpen = nullptr;  // requests a stop once this many containers were opened
  std::size_t stopAt = 0;

  bool List(const NetResource* container, std::vector<NetResource>& entries, std::string& error) override {
    std::string url = container ? container->url : "";
    opened.push_back(url);
    if (stopAfterOpen && opened.size() >= stopAt) stopAfterOpen->store(StopRequested);
    if (auto f = failures.find(url); f != failures.end()) {
      error = f->second;
      return false;
    }
    entries = children[url];
    return true;
  }
  std::string ResolveServer(std::string_view name) override {
    auto found = addresses.find(std::string(name));
    return found == addresses.end() ? "" : found->second;
  }
};

NetResource Container(std::string remote, DisplayType type, std::string url) {
  NetResource r;
  r.remoteName = std::move(remote);
  r.provider = "SMB/CIFS network";
  r.type = type;
  r.container = true;
  r.url = std::move(url);
  return r;
}

NetResource Share(std::string remote) {
  NetResource r;
  r.remoteName = std::move(remote);
  r.type = DisplayType::Share;
  return r;
}

FakeNetwork MakeNetwork() {
  FakeNetwork n;
  NetResource provider;
  provider.provider = "SMB/CIFS network";
  provider.container = true;
  provider.url = "smb://";
  n.children[""] = {provider};
  n.children["smb://"] = {Container("TBXTEST", DisplayType::Domain, "smb://TBXTEST")};
  n.children["smb://TBXTEST"] = {Container("\\\\ALPHA", DisplayType::Server, "smb://ALPHA"),
                                 Container("\\\\GHOST", DisplayType::Server, "smb://GHOST")};
  n.children["smb://ALPHA"] = {Share("\\\\ALPHA\\public"), Share("\\\\ALPHA\\music")};
  n.failures["smb://GHOST"] = "access denied";
  n.addresses["ALPHA"] = "10.0.0.1";
  return n;
}

TEST(WinNetWalk, EachCategoryWritesItsLinesDepthFirstAndNamesAFailedContainer) {
  const struct {
    unsigned bits;
    const char* lines;
  } cases[] = {
      {kAll,
       "SMB/CIFS network\r\nTBXTEST\r\n\\\\ALPHA = 10.0.0.1\r\n\\\\ALPHA\\public\r\n\\\\ALPHA\\music\r\n"
       "\\\\GHOST\r\nsmb://GHOST: access denied\r\n"},
      {kNetworks, "SMB/CIFS network\r\nsmb://GHOST: access denied\r\n"},
      {kDomains, "TBXTEST\r\nsmb://GHOST: access denied\r\n"},
      {kServers, "\\\\ALPHA = 10.0.0.1\r\n\\\\GHOST\r\nsmb://GHOST: access denied\r\n"},
      {kShares, "\\\\ALPHA\\public\r\n\\\\ALPHA\\music\r\nsmb://GHOST: access denied\r\n"},
  };
  for (const auto& c : cases) {
    FakeNetwork network = MakeNetwork();
    StringOutput out;
    RunState state{Running};
    WalkResult result = EnumerateNetwork(&out, network, nullptr, c.bits, state);
    EXPECT_EQ(out.Text(), c.lines) << c.bits;
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failures, 1u);
    EXPECT_FALSE(result.stopped);
  }
}

TEST(WinNetWalk, ANetworkWithoutBrowseServiceSaysSoInOneLine) {
  FakeNetwork network = MakeNetwork();
  network.failures["smb://"] = "no workgroup browse service answered";
  StringOutput out;
  RunState state{Running};
  WalkResult result = EnumerateNetwork(&out, network, nullptr, kAll, state);
  EXPECT_EQ(out.Text(), "SMB/CIFS network\r\nSMB/CIFS network: no workgroup browse service answered\r\n");
  EXPECT_FALSE(result.ok);
}

TEST(WinNetWalk, AStopEndsTheWalkBeforeTheNextEntryAtEveryLevel) {
  FakeNetwork network = MakeNetwork();
  RunState state{Running};
  network.stopAfterOpen = &state;
  network.stopAt = 4;  // the top, the provider, the workgroup, then ALPHA's shares
  StringOutput out;
  WalkResult result = EnumerateNetwork(&out, network, nullptr, kAll, state);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(out.Text(), "SMB/CIFS network\r\nTBXTEST\r\n\\\\ALPHA = 10.0.0.1\r\n");
  EXPECT_EQ(network.opened.size(), 4u);  // GHOST is never opened
}

ServerQuery Answering(unsigned status, ServerInfo info = {}) {
  ServerQuery q;
  q.get = [status, info](const std::string&, ServerInfo& out) {
    out = info;
    return status;
  };
  return q;
}

TEST(WinNetServerInfo, LinesForEachOutcome) {
  ServerInfo alpha{"ALPHA", 6, 1, 0x809a03, "Alpha test server"};
  ServerInfo bare{"BRAVO", 4, 9, 0x10 | 0x4, ""};
  ServerQuery missingLibrary;
  missingLibrary.load = QueryLoad::LibraryMissing;
  ServerQuery missingRoutine;
  missingRoutine.load = QueryLoad::RoutineMissing;
  const struct {
    std::string name;
    ServerQuery query;
    bool ok;
    const char* lines;
  } cases[] = {
      {"ALPHA", Answering(0, alpha), true, "ALPHA\r\nWinNet Version 6.1\r\n  Workstation\r\n  Server\r\nAlpha test server\r\n"},
      {"BRAVO", Answering(0, bare), true, "BRAVO\r\nWinNet Version 4.9\r\n  SQL Server\r\n  Domain Backup\r\n"},
      {"NOSUCH", Answering(1003), false, "Failed to get info. 1003\r\n"},
      {"EMPTY", Answering(0, ServerInfo{}), false, "Failed to get info.\r\n"},
      {"BAD", Answering(kErrorInvalidComputer), false, "Invalid server name \"BAD\"\r\n"},
      // Names no server can have are refused before anything is sent.
      {"two words", Answering(0, alpha), false, "Invalid server name \"two words\"\r\n"},
      {"a/b", Answering(0, alpha), false, "Invalid server name \"a/b\"\r\n"},
      {std::string(300, 'x'), Answering(0, alpha), false, nullptr},
      {"ALPHA", missingLibrary, false, "LoadLibrary failed.\r\n"},
      {"ALPHA", missingRoutine, false, "Failed to locate routine.\r\n"},
      {"ALPHA", Answering(kErrorStopped), false, ""},
  };
  for (const auto& c : cases) {
    StringOutput out;
    EXPECT_EQ(ShowServerInfo(&out, c.name, c.query), c.ok) << c.name;
    std::string expected = c.lines ? c.lines : "Invalid server name \"" + c.name + "\"\r\n";
    EXPECT_EQ(out.Text(), expected) << c.name;
  }
}

TEST(WinNetSettings, ClampsTheTimeOut) {
  const struct {
    int given, kept;
  } cases[] = {{0, 500}, {-5, 500}, {5000, 5000}, {600000, 60000}};
  for (const auto& c : cases) {
    WinNetSettings s;
    s.timeoutMs = c.given;
    s.Clamp();
    EXPECT_EQ(s.timeoutMs, c.kept);
  }
}

}  // namespace
}  // namespace tralbex::winnet
