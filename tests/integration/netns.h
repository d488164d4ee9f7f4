// Test hosts in network namespaces. Every namespace made here has its own loopback, its ICMP datagram
// sockets opened to all groups, and its own hosts and resolv.conf (bound by `ip netns exec`), so
// nothing a test sends leaves it. Everything is removed again when the objects go, on every path.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tralbex::testing {

// True when namespaces can be made here (root, iproute2 present, `ip netns add` works); otherwise
// false with the reason in *why.
bool NetnsAvailable(std::string* why = nullptr);

// Skips (never passes) a test that cannot make namespaces.
#define TRALBEX_REQUIRE_NETNS()                                         \
  do {                                                                  \
    std::string why_netns_;                                             \
    if (!::tralbex::testing::NetnsAvailable(&why_netns_))               \
      GTEST_SKIP() << "network namespaces unavailable: " << why_netns_; \
  } while (0)

// Skips a test when a program it needs is not installed.
#define TRALBEX_REQUIRE_PROGRAM(path)                                                          \
  do {                                                                                         \
    if (::tralbex::testing::FindProgram(path).empty()) GTEST_SKIP() << (path) << " not installed"; \
  } while (0)

// The full path of a program (searched in PATH, /usr/sbin and /sbin), empty when missing.
std::string FindProgram(std::string_view name);

// A temporary folder, removed with its contents when the object goes.
class TempDir {
 public:
  explicit TempDir(std::string_view tag = "tralbex");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Writes a file below the folder and returns its full path.
  std::string Write(std::string_view name, std::string_view content) const;

 private:
  std::string path_;
};

// The folder of the built programs (tralbex-cli ...).
std::string BinDir();

// The result of a command.
struct RunResult {
  int status = -1;     // exit code, or 128 + signal, or -1 when it could not run / timed out
  std::string output;  // standard output and standard error together
  bool timedOut = false;
};

// Runs a command on this host (not inside a namespace), waiting at most timeoutSeconds.
RunResult Run(const std::vector<std::string>& argv, int timeoutSeconds = 60);

class Netns {
 public:
  // Makes a namespace named after the tag (made unique per process and object).
  explicit Netns(std::string_view tag);
  ~Netns();
  Netns(const Netns&) = delete;
  Netns& operator=(const Netns&) = delete;

  const std::string& Name() const { return name_; }
  // False when the namespace could not be made (the reason is in Error()).
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

  // Runs a command inside and waits for it.
  RunResult Exec(const std::vector<std::string>& argv, int timeoutSeconds = 60) const;
  // Runs a shell script inside (sh -c).
  RunResult Sh(const std::string& script, int timeoutSeconds = 60) const;
  // Starts a long-running command inside; its output goes to logPath (or is discarded). Returns its pid,
  // or -1. The process is stopped (TERM, then KILL) by Stop or when the namespace goes.
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath = "");
  void Stop(pid_t pid);

  // Files that `ip netns exec` binds over /etc/hosts and /etc/resolv.conf for commands run inside.
  void WriteHosts(std::string_view content) const;
  void WriteResolvConf(std::string_view content) const;

  // Runs fn on a thread that has entered the namespace: the sockets it opens live inside. (It keeps the
  // host's /etc files; name lookups in fn see the host's hosts file.)
  void RunInside(const std::function<void()>& fn) const;

  // Waits until a TCP port (or, with udp, any answer-less bind check is skipped) accepts connections
  // inside the namespace; false after timeoutMs.
  bool WaitForTcp(const std::string& address, int port, int timeoutMs = 10000) const;

 private:
  std::string name_;
  bool ok_ = false;
  std::string error_;
  std::vector<pid_t> spawned_;
};

// Moves the calling thread into a namespace for the object's lifetime; threads it starts meanwhile (a
// page's workers among them) live there too. For GUI tests, whose widgets must stay on the main thread.
class EnterNetns {
 public:
  explicit EnterNetns(const Netns& ns);
  ~EnterNetns();
  EnterNetns(const EnterNetns&) = delete;
  EnterNetns& operator=(const EnterNetns&) = delete;
  bool Entered() const { return entered_; }

 private:
  int home_;
  bool entered_ = false;
};

// Makes a veth pair between two namespaces, with an address on each end (CIDR text such as
// "10.9.0.1/24"; empty leaves an end without address), both ends up.
bool Link(const Netns& a, std::string_view ifA, std::string_view cidrA, const Netns& b, std::string_view ifB,
          std::string_view cidrB);

}  // namespace tralbex::testing
