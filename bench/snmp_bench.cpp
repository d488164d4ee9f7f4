// Times a walk of the whole MIB-II subtree (1.3.6.1.2.1) of a namespace snmpd: tralbex-cli snmp --walk
// against snmpwalk -v1 -On, and with --snmp-version 2c against snmpbulkwalk -v2c -On, in interleaved
// rounds; prints the medians and the ratios. Needs root (namespaces); run it by hand:
//   build/bench/snmp_bench [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "snmp/snmpd_agent.h"

using namespace tralbex::testing;

namespace {

struct Contender {
  std::string name;
  std::string command;
  std::vector<double> ms;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  if (std::getenv("TRALBEX_BIN_DIR") == nullptr) setenv("TRALBEX_BIN_DIR", TRALBEX_BIN_DIR_DEFAULT, 0);
  std::string why;
  if (!NetnsAvailable(&why)) {
    std::fprintf(stderr, "snmp_bench: namespaces unavailable: %s\n", why.c_str());
    return 1;
  }
  SnmpdAgent agent;
  if (!agent.Ok()) {
    std::fprintf(stderr, "snmp_bench: %s\n", agent.Error().c_str());
    return 1;
  }
  const std::string c = kSnmpCommunity;
  const std::string cli = BinDir() + "/tralbex-cli snmp 127.0.0.1 --community " + c + " --what 1.3.6.1.2.1 --walk";
  TempDir state("snmp-bench");
  const std::string peerEnv = "SNMP_PERSISTENT_DIR=" + state.Path() + " MIBS= ";
  std::vector<Contender> contenders = {
      {"tralbex-cli --walk (v1)", "HOME=" + state.Path() + " " + cli, {}},
      {"snmpwalk -v1 -On", peerEnv + "snmpwalk -v1 -c " + c + " -On 127.0.0.1 1.3.6.1.2.1", {}},
      {"tralbex-cli --walk --snmp-version 2c", "HOME=" + state.Path() + " " + cli + " --snmp-version 2c", {}},
      {"snmpbulkwalk -v2c -On", peerEnv + "snmpbulkwalk -v2c -c " + c + " -On 127.0.0.1 1.3.6.1.2.1", {}},
  };
  // Objects in the subtree, to show what one walk covers.
  const RunResult count = agent.Ns().Sh(peerEnv + "snmpwalk -v1 -c " + c + " -On 127.0.0.1 1.3.6.1.2.1 2>/dev/null | wc -l");
  std::printf("MIB-II subtree of the namespace agent: %s objects (snmpwalk lines)\n",
              count.output.substr(0, count.output.find('\n')).c_str());
  for (int round = 0; round < rounds; ++round) {
    for (auto& contender : contenders) {
      // Timed inside the namespace, so entering it costs neither side anything.
      const RunResult r = agent.Ns().Sh("s=$(date +%s%N); " + contender.command +
                                        " >/dev/null 2>&1; rc=$?; e=$(date +%s%N); echo $rc $((e - s))");
      int rc = -1;
      long long ns = 0;
      if (std::sscanf(r.output.c_str(), "%d %lld", &rc, &ns) != 2 || rc != 0) {
        std::fprintf(stderr, "snmp_bench: %s failed: %s\n", contender.name.c_str(), r.output.c_str());
        return 1;
      }
      contender.ms.push_back(static_cast<double>(ns) / 1e6);
    }
  }
  for (const auto& contender : contenders)
    std::printf("%-40s median %8.1f ms over %d runs\n", contender.name.c_str(), Median(contender.ms), rounds);
  const double v1 = Median(contenders[0].ms) / Median(contenders[1].ms);
  const double v2 = Median(contenders[2].ms) / Median(contenders[3].ms);
  std::printf("ratio v1:  tralbex-cli / snmpwalk     = %.2f\n", v1);
  std::printf("ratio 2c:  tralbex-cli / snmpbulkwalk = %.2f\n", v2);
  return 0;
}
