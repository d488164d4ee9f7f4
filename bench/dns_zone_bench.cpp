// A zone listing of 10,000 generated hosts by tralbex-cli next to `dig axfr`, against the same named in
// a namespace, in the same run; prints the median wall times and their ratio. Run as root:
//   build/bench/dns_zone_bench [--rounds N] [--exec "command run inside the namespace"]
//                              [--lookup N [--baseline OTHER-tralbex-cli]]
// With --exec the command runs once the server answers (for looking at the tools by hand). With
// --lookup, N rounds of single-name lookups (A and AAAA) are timed instead, each a whole process run of
// tralbex-cli and of dig (and of a baseline tralbex-cli, e.g. an older build, when given).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bind_server.h"
#include "netns.h"

using namespace tralbex::testing;

namespace {

constexpr int kHosts = 10000;

double TimeMs(const Netns& ns, const std::string& script, int* status) {
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = ns.Sh(script, 120);
  *status = r.status;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TRALBEX_BIN_DIR", TRALBEX_BIN_DIR_DEFAULT, 0);  // the built tralbex-cli unless told otherwise
  int rounds = 7;
  std::string exec;
  int lookups = 0;
  std::string baseline;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--exec") && i + 1 < argc) exec = argv[++i];
    else if (!std::strcmp(argv[i], "--lookup") && i + 1 < argc) lookups = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--baseline") && i + 1 < argc) baseline = argv[++i];
  }
  std::string why;
  if (!NetnsAvailable(&why)) {
    std::fprintf(stderr, "network namespaces unavailable: %s\n", why.c_str());
    return 1;
  }
  if (FindProgram("named").empty() || FindProgram("dig").empty()) {
    std::fprintf(stderr, "named and dig are needed\n");
    return 1;
  }
  Netns ns("dnsbench");
  if (!ns.Ok()) {
    std::fprintf(stderr, "%s\n", ns.Error().c_str());
    return 1;
  }
  BindServer server(ns, kHosts);
  if (!server.Start()) {
    std::fprintf(stderr, "%s\n", server.Error().c_str());
    return 1;
  }
  const std::string at = std::string("@") + kBindAddress;
  bool ready = false;
  for (int i = 0; i < 100 && !ready; ++i) {
    ready = ns.Sh("dig +short +time=1 +tries=1 " + at + " SOA zone.test | grep -q ns1").status == 0;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ready) {
    std::fprintf(stderr, "zone.test never answered\n");
    return 1;
  }
  if (!exec.empty()) {
    RunResult r = ns.Sh(exec, 120);
    std::fwrite(r.output.data(), 1, r.output.size(), stdout);
    return r.status;
  }

  if (lookups > 0) {
    struct Tool {
      const char* name;
      std::string prefix;  // followed by " TYPE NAME"
      std::vector<double> ms;
    };
    std::vector<Tool> tools = {
        {"tralbex-cli", BinDir() + "/tralbex-cli lookup --server " + kBindAddress + " --type", {}},
        {"dig", "dig " + at, {}}};
    if (!baseline.empty()) tools.push_back({"baseline", baseline + " lookup --server " + kBindAddress + " --type", {}});
    // An older build may not know AAAA: with a baseline every tool asks A questions only.
    const char* const withAaaa[][2] = {{"A", "host17.zone.test"}, {"AAAA", "v6.zone.test"}};
    const char* const aOnly[][2] = {{"A", "host17.zone.test"}, {"A", "multi.zone.test"}};
    const auto& queries = baseline.empty() ? withAaaa : aOnly;
    // One shell per tool and round runs ten lookups, so the shell's own start counts for little.
    constexpr int kPerShell = 10;
    for (int i = 0; i < lookups / kPerShell + 1; ++i) {
      for (auto& tool : tools) {
        std::string script;
        for (int k = 0; k < kPerShell; ++k) {
          const auto& q = queries[k % 2];
          script += tool.prefix + " " + q[0] + " " + q[1] + " > /dev/null || exit 1; ";
        }
        int status = 0;
        tool.ms.push_back(TimeMs(ns, script, &status) / kPerShell);
        if (status != 0) {
          std::fprintf(stderr, "a lookup by %s failed\n", tool.name);
          return 1;
        }
      }
    }
    const double dig = Median(tools[1].ms);
    std::printf("single-name lookups (%s), %d runs each, median per lookup:\n", baseline.empty() ? "A and AAAA" : "A",
                static_cast<int>(tools[0].ms.size()) * kPerShell);
    for (const auto& tool : tools)
      std::printf("  %-12s %.2f ms  ratio to dig %.2f\n", tool.name, Median(tool.ms), Median(tool.ms) / dig);
    return 0;
  }

  const std::string ours = BinDir() + "/tralbex-cli lookup --server " + kBindAddress + " --type ZONE zone.test";
  const std::string theirs = "dig " + at + " AXFR zone.test";
  RunResult check = ns.Sh(ours + " | tail -2 | head -1; " + theirs + " | grep 'XFR size'");
  std::printf("%s", check.output.c_str());

  std::vector<double> oursMs, theirsMs;
  for (int i = 0; i < rounds; ++i) {  // interleaved, so both see the same machine load
    int s1 = 0, s2 = 0;
    oursMs.push_back(TimeMs(ns, ours + " > /dev/null", &s1));
    theirsMs.push_back(TimeMs(ns, theirs + " > /dev/null", &s2));
    if (s1 != 0 || s2 != 0) {
      std::fprintf(stderr, "a listing failed (tralbex-cli %d, dig %d)\n", s1, s2);
      return 1;
    }
  }
  const double a = Median(oursMs), b = Median(theirsMs);
  std::printf("zone listing of %d hosts, median of %d rounds: tralbex-cli %.1f ms, dig %.1f ms, ratio %.2f\n",
              kHosts, rounds, a, b, a / b);
  return 0;
}
