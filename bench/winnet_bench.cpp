// Times `tralbex-cli winnet shares` in a test workgroup of two Samba servers next to `smbclient -L` of
// each server one after the other, interleaved round by round, and prints the medians and the ratio.
// Needs root (namespaces); run it by hand:  build/bench/winnet_bench [rounds]
// `winnet_bench hold` sets the network up, prints how to run programs in its client and keeps it until
// Enter is pressed or standard input closes, for profiling by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "winnet/samba_hosts.h"

using namespace tralbex::testing;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the commands one after the other in the client namespace; the wall time in ms, or -1 when one
// of them failed.
double TimeRun(SambaHosts& hosts, const std::vector<std::vector<std::string>>& commands) {
  auto start = std::chrono::steady_clock::now();
  for (const auto& argv : commands) {
    RunResult r = hosts.Exec(argv, 60);
    if (r.status != 0) {
      std::fprintf(stderr, "%s: status %d\n%s\n", argv[0].c_str(), r.status, r.output.c_str());
      return -1;
    }
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool hold = argc > 1 && std::string(argv[1]) == "hold";
  const int rounds = argc > 1 && !hold ? std::max(1, std::atoi(argv[1])) : 15;
  if (!NetnsAvailable()) {
    std::fprintf(stderr, "winnet_bench: needs root and network namespaces\n");
    return 1;
  }
  setenv("TRALBEX_BIN_DIR", TRALBEX_BIN_DIR_DEFAULT, 0);
  SambaHosts hosts;
  if (!hosts.Ok() || !hosts.WaitForBrowseList()) {
    std::fprintf(stderr, "winnet_bench: test network not ready: %s\n", hosts.Error().c_str());
    return 1;
  }
  const std::string passwordFile = hosts.Folder() + "/password";
  Run({"sh", "-c", std::string("printf '%s\\n' '") + kSmbPassword + "' > " + passwordFile});
  const std::string login = std::string(kSmbUser) + "%" + kSmbPassword;
  if (hold) {
    std::printf("ip netns exec %s env HOME=%s/client ...\npassword file %s\nclient smb.conf %s\n",
                hosts.Client().Name().c_str(), hosts.Folder().c_str(), passwordFile.c_str(), hosts.ClientConf().c_str());
    std::fflush(stdout);
    std::getchar();
    return 0;
  }
  const std::vector<std::vector<std::string>> ours = {
      {BinDir() + "/tralbex-cli", "winnet", "shares", "--user", kSmbUser, "--password-file", passwordFile}};
  // BRAVO refuses guests, so both tools log in to it as the same user.
  const std::vector<std::vector<std::string>> peer = {{"smbclient", "-s", hosts.ClientConf(), "-L", "ALPHA", "-N"},
                                                      {"smbclient", "-s", hosts.ClientConf(), "-L", "BRAVO", "-U", login}};
  std::vector<double> a, b;
  for (int r = 0; r < rounds; ++r) {
    double x = TimeRun(hosts, ours), y = TimeRun(hosts, peer);
    if (x < 0 || y < 0) {
      std::fprintf(stderr, "winnet_bench: a run failed (ours %.0f, smbclient %.0f)\n", x, y);
      return 1;
    }
    a.push_back(x);
    b.push_back(y);
  }
  const double ma = Median(a), mb = Median(b);
  std::printf("rounds %d\ntralbex-cli winnet shares: %.1f ms\nsmbclient -L ALPHA; smbclient -L BRAVO: %.1f ms\n"
              "ratio %.2f\n",
              rounds, ma, mb, ma / mb);
  return 0;
}
