// Times a loss-free four-hop trace by tralbex-cli next to traceroute -I and mtr on the same namespace
// route, in one run, and prints the wall-time ratios. Needs root (namespaces); run it by hand:
//   build/bench/trace_bench [rounds]
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/integration/icmp/trace_topology.h"
#include "icmp/trace_route.h"
#include "net/sinks.h"

using namespace tralbex::testing;

namespace {

struct Contender {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> ms;
  bool ok = true;
  int maxRuns = 1 << 30;  // mtr's report waits about 5.8 s, so a few of its runs tell enough
};

// Makes the calling process see the namespace as `ip netns exec` would (its network, its hosts and
// resolv.conf), once, so that the timed runs below are only fork, exec and the program itself. With
// `ip netns exec` per run, its ~2.7 ms of set-up dominated every figure and hid the differences.
bool EnterNamespace(const std::string& name, std::string* why) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0) {
    *why = "mount namespace";
    return false;
  }
  for (const char* file : {"hosts", "resolv.conf"}) {
    const std::string from = "/etc/netns/" + name + "/" + file, to = std::string("/etc/") + file;
    if (access(from.c_str(), R_OK) == 0 && mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      *why = "bind " + from;
      return false;
    }
  }
  int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
    *why = "setns " + name;
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  return true;
}

// Runs argv with its output discarded and waits for it without polling, so the wall time is not
// rounded to a polling step. Returns the exit status, -1 when it could not run.
int RunQuiet(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TRALBEX_BIN_DIR", TRALBEX_BIN_DIR_DEFAULT, 0);  // the built tralbex-cli unless told otherwise
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
  std::string why;
  if (!NetnsAvailable(&why)) {
    std::printf("trace_bench: network namespaces unavailable: %s\n", why.c_str());
    return 0;
  }
  TraceTopology topology;
  if (!topology.Build(&why)) {
    std::printf("trace_bench: cannot build the route: %s\n", why.c_str());
    return 1;
  }
  TempDir home("trace-bench");
  // A settings folder of its own, passed down through the environment (no extra `env` process).
  setenv("HOME", home.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
  std::vector<Contender> contenders = {
      {"tralbex-cli trace", {BinDir() + "/tralbex-cli",
                             "trace", "--no-resolve", "--engine", "echo", "--timeout", "900",
                             TraceTopology::kDestination}, {}, true},
      {"traceroute -I -n -q 2", {"traceroute", "-I", "-n", "-q", "2", TraceTopology::kDestination}, {}, true},
      {"mtr -r -c 1 -n", {"mtr", "-r", "-c", "1", "-n", TraceTopology::kDestination}, {}, true, 5},
      // What starting any program costs (fork, exec, exit).
      {"true (start-up baseline)", {"true"}, {}, true},
  };
  for (auto& c : contenders)
    if (c.argv[0].find('/') == std::string::npos && FindProgram(c.argv[0]).empty()) c.ok = false;

  // Everything below runs in a child that stays inside the client namespace; the parent keeps the
  // topology and takes it down afterwards.
  std::fflush(stdout);
  pid_t runner = fork();
  if (runner < 0) return 1;
  if (runner > 0) {
    int status = 0;
    waitpid(runner, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  if (!EnterNamespace(topology.Client().Name(), &why)) {
    std::printf("trace_bench: cannot enter the client namespace: %s\n", why.c_str());
    std::fflush(stdout);
    _exit(1);
  }

  // The engine itself, without a process start: the same trace in this process.
  std::vector<double> engineMs;
  bool engineReached = true;
  auto runEngine = [&] {
    tralbex::StringOutput output;
    tralbex::RunState state{tralbex::Running};
    tralbex::TraceRequest request;
    request.output = &output;
    request.host = TraceTopology::kDestination;
    request.timeout = 900;
    request.maxHops = 32;
    request.state = &state;
    request.payloadText = "from 10.9.0.2 gate 10.9.0.1 mask 255.255.255.0";
    auto t0 = std::chrono::steady_clock::now();
    if (!tralbex::PrepareTrace(request) || !tralbex::RunTraceWorker(request)) engineReached = false;
    engineMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  };

  // Interleaved rounds, so that every contender sees the same machine load.
  for (int round = 0; round < rounds; ++round) {
    for (auto& c : contenders) {
      if (!c.ok || static_cast<int>(c.ms.size()) >= c.maxRuns) continue;
      auto t0 = std::chrono::steady_clock::now();
      int status = RunQuiet(c.argv);
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (status != 0) {
        std::printf("%s failed with status %d\n", c.name.c_str(), status);
        c.ok = false;
        continue;
      }
      c.ms.push_back(ms);
    }
    runEngine();
  }

  const double ours = Median(contenders[0].ms);
  const double baseline = contenders.back().ok ? Median(contenders.back().ms) : 0.0;
  std::printf("four-hop loss-free trace, median wall time of %d interleaved rounds\n", rounds);
  std::printf("  %-26s %9s %14s %12s\n", "", "wall ms", "less baseline", "ours/this");
  for (const auto& c : contenders) {
    if (!c.ok || c.ms.empty()) {
      std::printf("  %-26s not run\n", c.name.c_str());
      continue;
    }
    const double m = Median(c.ms);
    std::printf("  %-26s %9.3f %14.3f %12.2f\n", c.name.c_str(), m, m - baseline, m > 0 ? ours / m : 0.0);
  }
  const double engine = Median(engineMs);
  std::printf("  %-26s %9.3f %14s %12.2f\n", "trace engine in-process", engine, "-",
              Median(contenders[1].ms) > 0 ? engine / Median(contenders[1].ms) : 0.0);
  if (!engineReached) std::printf("the in-process trace did not reach the destination\n");
  std::fflush(stdout);
  _exit(0);  // the parent owns the namespaces
}
