#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <algorithm>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "net/sinks.h"
#include "winnet/smb_session.h"
#include "winnet/winnet.h"

namespace tralbex::winnet {
namespace {

// A scripted client library: answers by URL and by the kind of context asked for.
class FakeSession : public SmbSession {
 public:
  struct Answer {
    int error = 0;
    std::vector<SmbEntry> entries;
  };
  std::map<std::string, Answer> browse, shares;  // by URL
  std::map<std::string, Answer> sharesWithPassword;
  std::map<std::string, std::string> passwords;
  std::vector<std::string> calls;

  int List(const std::string& url, bool viaBrowse, std::vector<SmbEntry>& entries) override {
    calls.push_back((viaBrowse ? "browse " : "shares ") + url);
    auto& table = viaBrowse ? browse : (passwords.count(url.substr(6)) ? sharesWithPassword : shares);
    auto found = table.find(url);
    if (found == table.end()) return ENOENT;
    entries = found->second.entries;
    return found->second.error;
  }
  void SetPassword(const std::string& server, const std::string& password) override { passwords[server] = password; }
};

// Server names that resolve to nothing: the lists go to the names themselves.
std::string NoAddress(std::string_view) { return {}; }

std::vector<std::string> Names(const std::vector<NetResource>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.remoteName);
  return names;
}

TEST(SmbBrowser, MapsEntriesAndHidesDollarAndIpcShares) {
  auto session = std::make_unique<FakeSession>();
  session->browse["smb://"] = {0, {{kSmbWorkgroup, "TBXTEST"}}};
  session->browse["smb://TBXTEST"] = {0, {{kSmbServer, "ALPHA"}, {kSmbServer, "BRAVO"}}};
  session->shares["smb://ALPHA"] = {0,
                                    {{kSmbFileShare, "public"},
                                     {kSmbFileShare, "hidden$"},
                                     {kSmbIpcShare, "IPC$"},
                                     {kSmbPrinterShare, "laser"},
                                     {kSmbCommsShare, "com1"}}};
  auto browser = MakeBrowserOver(std::move(session), {}, nullptr, 1000, nullptr, NoAddress);
  std::vector<NetResource> top, workgroups, servers, shares;
  std::string error;
  ASSERT_TRUE(browser->List(nullptr, top, error));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].provider, "SMB/CIFS network");
  ASSERT_TRUE(browser->List(&top[0], workgroups, error));
  EXPECT_EQ(Names(workgroups), (std::vector<std::string>{"TBXTEST"}));
  EXPECT_EQ(workgroups[0].type, DisplayType::Domain);
  ASSERT_TRUE(browser->List(&workgroups[0], servers, error));
  EXPECT_EQ(Names(servers), (std::vector<std::string>{"\\\\ALPHA", "\\\\BRAVO"}));
  EXPECT_EQ(servers[0].url, "smb://ALPHA");
  ASSERT_TRUE(browser->List(&servers[0], shares, error));
  EXPECT_EQ(Names(shares), (std::vector<std::string>{"\\\\ALPHA\\public", "\\\\ALPHA\\laser"}));
  EXPECT_FALSE(shares[0].container);
}

TEST(SmbBrowser, NoBrowseServiceAndFailuresGiveReasons) {
  const struct {
    const char* what;
    FakeSession::Answer top;
    const char* error;
  } cases[] = {
      {"nothing answered", {ENOENT, {}}, "no workgroup browse service answered"},
      {"empty list", {0, {}}, "no workgroup browse service answered"},
  };
  for (const auto& c : cases) {
    auto session = std::make_unique<FakeSession>();
    session->browse["smb://"] = c.top;
    auto browser = MakeBrowserOver(std::move(session), {}, nullptr, 1000, nullptr, NoAddress);
    std::vector<NetResource> top, entries;
    std::string error;
    ASSERT_TRUE(browser->List(nullptr, top, error));
    EXPECT_FALSE(browser->List(&top[0], entries, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

NetResource Server(const std::string& name) {
  NetResource r;
  r.remoteName = "\\\\" + name;
  r.type = DisplayType::Server;
  r.container = true;
  r.url = "smb://" + name;
  return r;
}

TEST(SmbBrowser, ARefusedGuestAsksForThePasswordOnceAndTriesAgain) {
  auto owned = std::make_unique<FakeSession>();
  FakeSession* session = owned.get();
  session->shares["smb://BRAVO"] = {EACCES, {}};
  session->sharesWithPassword["smb://BRAVO"] = {0, {{kSmbFileShare, "secret"}}};
  int asked = 0;
  PasswordProvider ask = [&](const std::string& user, const std::string& server, std::string& password) {
    ++asked;
    EXPECT_EQ(user, "tbxuser");
    EXPECT_EQ(server, "BRAVO");
    password = "pw";
    return true;
  };
  Credentials credentials;
  credentials.user = "tbxuser";
  auto browser = MakeBrowserOver(std::move(owned), credentials, ask, 1000, nullptr, NoAddress);
  std::vector<NetResource> entries;
  std::string error;
  NetResource bravo = Server("BRAVO");
  ASSERT_TRUE(browser->List(&bravo, entries, error)) << error;
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"\\\\BRAVO\\secret"}));
  EXPECT_EQ(session->passwords["BRAVO"], "pw");
  EXPECT_EQ(asked, 1);

  // Without a user name nothing is asked: the refusal is the answer.
  auto anonymous = std::make_unique<FakeSession>();
  anonymous->shares["smb://BRAVO"] = {EACCES, {}};
  auto guest = MakeBrowserOver(std::move(anonymous), {}, ask, 1000, nullptr, NoAddress);
  EXPECT_FALSE(guest->List(&bravo, entries, error));
  EXPECT_EQ(error, "access denied");
  EXPECT_EQ(asked, 1);
}

TEST(SmbBrowser, AServerIsListedAtItsAddressSoItsNameIsNotFirstTakenForAWorkgroup) {
  auto owned = std::make_unique<FakeSession>();
  FakeSession* session = owned.get();
  session->shares["smb://10.0.0.7"] = {0, {{kSmbFileShare, "public"}}};
  int lookups = 0;
  auto browser = MakeBrowserOver(std::move(owned), {}, nullptr, 1000, nullptr, [&](std::string_view name) {
    ++lookups;
    return name == "ALPHA" ? std::string("10.0.0.7") : std::string();
  });
  std::vector<NetResource> entries;
  std::string error;
  NetResource alpha = Server("ALPHA");
  EXPECT_EQ(browser->ResolveServer("ALPHA"), "10.0.0.7");
  ASSERT_TRUE(browser->List(&alpha, entries, error)) << error;
  // The share keeps the server's name; the name was looked up once.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"\\\\ALPHA\\public"}));
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(session->calls, (std::vector<std::string>{"shares smb://10.0.0.7"}));
}

TEST(SmbBrowser, AServerThatSpeaksOnlySmb1IsReadThroughTheBrowseContext) {
  auto owned = std::make_unique<FakeSession>();
  FakeSession* session = owned.get();
  session->shares["smb://OLD"] = {EINVAL, {}};
  session->browse["smb://OLD"] = {0, {{kSmbFileShare, "archive"}}};
  auto browser = MakeBrowserOver(std::move(owned), {}, nullptr, 1000, nullptr, NoAddress);
  std::vector<NetResource> entries;
  std::string error;
  NetResource old = Server("OLD");
  ASSERT_TRUE(browser->List(&old, entries, error));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"\\\\OLD\\archive"}));
  EXPECT_EQ(session->calls, (std::vector<std::string>{"shares smb://OLD", "browse smb://OLD"}));
}


// A client library whose lists run side by side, each on a thread of its own after its delay. Lists
// named in `hold` wait until cancelled.
class ConcurrentSession : public SmbSession {
 public:
  struct Answer {
    int error = 0;
    std::vector<SmbEntry> entries;
    int delayMs = 0;
  };
  std::map<std::string, Answer> answers;  // by "browse URL" or "shares URL"
  std::set<std::string> hold;
  std::map<std::string, std::string> passwords;

  ~ConcurrentSession() override {
    Cancel();
    for (std::thread& t : threads_) t.join();
  }

  int List(const std::string& url, bool browse, std::vector<SmbEntry>& entries) override {
    const std::string key = (browse ? "browse " : "shares ") + url;
    Answer answer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      started_.push_back(key);
      auto found = answers.find(passwords.count(url.substr(6)) ? key + " with password" : key);
      if (found == answers.end()) return ENOENT;
      answer = found->second;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.delayMs);
    std::unique_lock<std::mutex> guard(lock_);
    while (!cancelled_ && (hold.count(key) || std::chrono::steady_clock::now() < end))
      changed_.wait_for(guard, std::chrono::milliseconds(5));
    if (cancelled_) return ECANCELED;
    finished_.push_back(key);
    entries = answer.entries;
    return answer.error;
  }

  void ListAsync(const std::string& url, bool browse, ListDone done) override {
    std::lock_guard<std::mutex> guard(lock_);
    threads_.emplace_back([this, url, browse, done] {
      std::vector<SmbEntry> entries;
      int error = List(url, browse, entries);
      done(error, std::move(entries));
    });
  }

  void SetPassword(const std::string& server, const std::string& password) override {
    std::lock_guard<std::mutex> guard(lock_);
    passwords[server] = password;
  }
  bool Concurrent() const override { return true; }
  void Cancel() override {
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
    changed_.notify_all();
  }

  std::vector<std::string> Started() {
    std::lock_guard<std::mutex> guard(lock_);
    return started_;
  }
  std::vector<std::string> Finished() {
    std::lock_guard<std::mutex> guard(lock_);
    return finished_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool cancelled_ = false;
  std::vector<std::string> started_, finished_;
  std::vector<std::thread> threads_;
};

std::string Address(std::string_view name) {
  return name == "ALPHA" ? "10.0.0.1" : name == "BRAVO" ? "10.0.0.2" : "";
}

// The workgroup list takes long; the servers of the workgroup whose master browser answered and their
// shares are read meanwhile, a refused guest still asks for the password, and the lines keep the
// depth-first order whatever order the lists finish in.
TEST(SmbBrowser, ServersAndSharesAreReadAheadWhileTheWorkgroupListComesIn) {
  auto owned = std::make_unique<ConcurrentSession>();
  ConcurrentSession* session = owned.get();
  session->answers["browse smb://"] = {0, {{kSmbWorkgroup, "TBXTEST"}, {kSmbWorkgroup, "OTHER"}}, 300};
  session->answers["browse smb://TBXTEST"] = {0, {{kSmbServer, "ALPHA"}, {kSmbServer, "BRAVO"}}, 0};
  session->answers["browse smb://OTHER"] = {0, {{kSmbServer, "CHARLIE"}}, 0};
  session->answers["shares smb://10.0.0.1"] = {0, {{kSmbFileShare, "public"}}, 120};
  session->answers["shares smb://10.0.0.2"] = {EACCES, {}, 0};
  session->answers["shares smb://10.0.0.2 with password"] = {0, {{kSmbFileShare, "secret"}}, 0};
  int asked = 0;
  PasswordProvider ask = [&](const std::string&, const std::string& server, std::string& password) {
    ++asked;
    EXPECT_EQ(server, "BRAVO");
    password = "pw";
    return true;
  };
  Credentials credentials;
  credentials.user = "tbxuser";
  RunState state{Running};
  auto browser = MakeBrowserOver(std::move(owned), credentials, ask, 1000, &state, Address,
                                 [] { return std::vector<std::string>{"TBXTEST"}; });
  StringOutput out;
  WalkResult result = EnumerateNetwork(&out, *browser, nullptr, kAll, state);
  EXPECT_FALSE(result.ok);  // CHARLIE does not resolve and has no list
  EXPECT_EQ(result.failures, 1u);
  EXPECT_EQ(out.Text(),
            "SMB/CIFS network\r\nTBXTEST\r\n\\\\ALPHA = 10.0.0.1\r\n\\\\ALPHA\\public\r\n"
            "\\\\BRAVO = 10.0.0.2\r\n\\\\BRAVO\\secret\r\nOTHER\r\n\\\\CHARLIE\r\n"
            "smb://CHARLIE: not found\r\n");
  EXPECT_EQ(asked, 1);
  // Both share lists of the guessed workgroup were done before the slow workgroup list; the
  // workgroup read ahead was not listed twice.
  std::vector<std::string> finished = session->Finished();
  auto at = [&](const std::string& key) { return std::find(finished.begin(), finished.end(), key) - finished.begin(); };
  EXPECT_LT(at("shares smb://10.0.0.1"), at("browse smb://"));
  EXPECT_LT(at("shares smb://10.0.0.2"), at("browse smb://"));
  std::vector<std::string> started = session->Started();
  EXPECT_EQ(std::count(started.begin(), started.end(), "browse smb://TBXTEST"), 1);
}

TEST(SmbBrowser, AStopEndsTheWaitForAListReadAhead) {
  auto owned = std::make_unique<ConcurrentSession>();
  ConcurrentSession* session = owned.get();
  session->answers["browse smb://"] = {0, {{kSmbWorkgroup, "TBXTEST"}}, 0};
  session->answers["browse smb://TBXTEST"] = {0, {{kSmbServer, "ALPHA"}}, 0};
  session->answers["shares smb://10.0.0.1"] = {0, {{kSmbFileShare, "public"}}, 0};
  session->hold.insert("shares smb://10.0.0.1");  // a server that never answers
  RunState state{Running};
  auto browser = MakeBrowserOver(std::move(owned), {}, nullptr, 1000, &state, Address, nullptr);
  std::thread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    state.store(StopRequested);
  });
  auto start = std::chrono::steady_clock::now();
  StringOutput out;
  WalkResult result = EnumerateNetwork(&out, *browser, nullptr, kAll, state);
  browser.reset();  // ends the held list
  auto took = std::chrono::steady_clock::now() - start;
  stop.join();
  EXPECT_TRUE(result.stopped);
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  EXPECT_EQ(out.Text().find("public"), std::string::npos);
}

}  // namespace
}  // namespace tralbex::winnet
