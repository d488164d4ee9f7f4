// tralbex-cli ldap against hostile directory servers of the test's own on 127.0.0.1: one that sends
// entries for ever, small or large. The client must end after the size limit or its byte bound and
// stay small while doing so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>
#include <chrono>
#include <string>
#include <vector>

#include "ldap/ldap_test_server.h"
#include "netns.h"

namespace tralbex::testing {
namespace {

using namespace testing_ldap;

// The bound the client must stay under. AddressSanitizer's shadow memory and its quarantine of freed
// blocks make every program several times larger, so the sanitizer build gets the same bound times 3.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakBoundKb = 3 * 64 * 1024;
#else
constexpr long kPeakBoundKb = 64 * 1024;
#endif

struct ChildRun {
  int status = -1;
  long maxRssKb = 0;
  std::string output;
  double seconds = 0;
};

// Runs a program with its output in a file, and reports its peak resident size.
ChildRun RunMeasured(const std::vector<std::string>& argv, const std::string& outputFile) {
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // The run must end by itself; 60 s is far past what it needs.
  for (int i = 0; i < 600; ++i) {
    if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
    if (i == 599) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.maxRssKb = usage.ru_maxrss;
  FILE* f = std::fopen(outputFile.c_str(), "r");
  if (f) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) run.output.append(buf, n);
    std::fclose(f);
  }
  return run;
}

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const std::size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

TEST(LdapHostileServer, EndlessEntriesEndAfterTheLimitInLittleMemory) {
  struct Case {
    const char* what;
    std::size_t valueSize;  // of one attribute value in each entry
    int status;
    const char* last;
  } cases[] = {
      {"small entries: the size limit ends it", 16, 0, "Search Range Too Broad(0x04)."},
      {"large entries: the byte bound ends it", 1024 * 1024, 1,
       "Search failed: reply too large: over 8388608 bytes in one search"},
  };
  for (const auto& c : cases) {
    std::atomic<long> sent{0};
    ScriptedServer server([&](int fd) {
      ScriptedServer::ReadMessage(fd);
      ScriptedServer::Write(fd, BindOk());
      ScriptedServer::ReadMessage(fd);
      const Bytes entry = Entry(2, "cn=E", {{"cn", {"Endless"}}, {"description", {std::string(c.valueSize, 'd')}}});
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
      while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) break;  // the abandon, the unbind or the close
        ScriptedServer::Write(fd, entry);
        ++sent;
      }
    });
    TempDir home("ldap-hostile");
    ChildRun run = RunMeasured({"/usr/bin/env", "HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.Path() + "/config",
                                BinDir() + "/tralbex-cli", "ldap", "--server",
                                "127.0.0.1:" + std::to_string(server.Port()), "--base", "o=t", "x"},
                               home.Path() + "/out.txt");
    server.Join();
    std::cout << c.what << ": " << run.seconds << " s, peak " << run.maxRssKb / 1024 << " MB, " << sent.load()
              << " entries sent\n";
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << LastLine(run.output);
    EXPECT_LT(run.maxRssKb, kPeakBoundKb) << c.what;
    EXPECT_LT(run.seconds, 30) << c.what;
    EXPECT_EQ(LastLine(run.output), c.last) << c.what;
  }
}

TEST(LdapHostileServer, ControlBytesNeverReachTheTerminal) {
  ScriptedServer server([&](int fd) {
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, BindOk());
    ScriptedServer::ReadMessage(fd);
    ScriptedServer::Write(fd, Cat({Entry(2, "cn=E", {{"cn", {"A\x1b[2Jx"}}, {"x\x07y", {"v\x1b]0;t\x07"}}}),
                                   Done(2, 32, "gone\x1b[1m")}));
    ScriptedServer::ReadMessage(fd, 2000);
  });
  TempDir home("ldap-hostile");
  ChildRun run = RunMeasured({"/usr/bin/env", "HOME=" + home.Path(), "XDG_CONFIG_HOME=" + home.Path() + "/config",
                              BinDir() + "/tralbex-cli", "ldap", "--server",
                              "127.0.0.1:" + std::to_string(server.Port()), "--base", "o=t", "x"},
                             home.Path() + "/out.txt");
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('\x07'), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("A<27>[2Jx"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("* x<7>y"), std::string::npos) << run.output;
  EXPECT_EQ(LastLine(run.output), "No Such Object(0x20). gone<27>[1m");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace tralbex::testing
