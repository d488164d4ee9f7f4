// A scan of a whole /24 of the test network (a handful of live hosts, the rest silent) with every
// service and a 300 ms time-out by tralbex-cli, next to what nmap needs for the same answer: host
// discovery over the /24 (`nmap -sn -n`) plus a port scan of the live hosts (`nmap -n -p ...`). Both
// run inside the scanner's namespace in the same run; prints the median wall times and the ratio
// (ours / nmap's pair). Run as root: build/bench/scan_bench [--rounds N]
// `scan_bench --hold` sets the network up, prints how to run programs in the scanner's namespace and
// keeps it until Enter is pressed or standard input closes, for trying the scan by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "netns.h"
#include "scan_network.h"

using namespace tralbex::testing;

namespace {

double TimeMs(Netns& ns, const std::vector<std::string>& argv, RunResult* result) {
  const auto t0 = std::chrono::steady_clock::now();
  *result = ns.Exec(argv, 300);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The hosts nmap's greppable output reports up.
std::vector<std::string> UpHosts(const std::string& greppable) {
  std::vector<std::string> up;
  std::istringstream in(greppable);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Host: ", 0) == 0 && line.find("Status: Up") != std::string::npos)
      up.push_back(line.substr(6, line.find(' ', 6) - 6));
  }
  return up;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TRALBEX_BIN_DIR", TRALBEX_BIN_DIR_DEFAULT, 0);  // the built tralbex-cli unless told otherwise
  int rounds = 5;
  bool hold = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--hold")) hold = true;
  }
  std::string why;
  if (!NetnsAvailable(&why)) {
    std::fprintf(stderr, "network namespaces unavailable: %s\n", why.c_str());
    return 1;
  }
  if (FindProgram("nmap").empty() || FindProgram("inetd").empty() || FindProgram("named").empty()) {
    std::fprintf(stderr, "nmap, inetd and named are needed\n");
    return 1;
  }
  ScanNetwork net(false);
  if (!net.Ok()) {
    std::fprintf(stderr, "test network: %s\n", net.Error().c_str());
    return 1;
  }
  const std::string cli = BinDir() + "/tralbex-cli";
  if (hold) {
    std::printf("scanner 10.79.0.1, hosts 10.79.0.10-14:\nip netns exec %s %s scan 10.79.0.1 10.79.0.254 ...\n",
                net.Scanner().Name().c_str(), cli.c_str());
    std::fflush(stdout);
    std::getchar();
    return 0;
  }
  std::vector<double> ours, discovery, ports, pair;
  std::string ourOutput;
  std::size_t live = 0;
  for (int r = 0; r < rounds; ++r) {
    RunResult result;
    ours.push_back(TimeMs(net.Scanner(),
                          {cli, "scan", "10.79.0.1", "10.79.0.254", "--all-ip", "--timeout", "300", "--services",
                           "dns,echo,ftp,gopher,nntp,pop3,smtp,time,http,imap4"},
                          &result));
    ourOutput = result.output;
    const double sn = TimeMs(net.Scanner(), {"nmap", "-sn", "-n", "-oG", "-", "10.79.0.0/24"}, &result);
    std::vector<std::string> up = UpHosts(result.output);
    live = up.size();
    std::vector<std::string> scan = {"nmap", "-n", "-p", "7,21,25,37,53,70,80,110,119,143", "-oG", "-"};
    scan.insert(scan.end(), up.begin(), up.end());
    const double sp = TimeMs(net.Scanner(), scan, &result);
    discovery.push_back(sn);
    ports.push_back(sp);
    pair.push_back(sn + sp);
    std::printf("round %d: tralbex-cli scan %.0f ms, nmap -sn %.0f ms + nmap -p %.0f ms = %.0f ms\n", r + 1,
                ours.back(), sn, sp, sn + sp);
  }
  std::printf("\ntralbex-cli scan output (last round):\n%s\n", ourOutput.c_str());
  const double o = Median(ours), n = Median(pair);
  std::printf("median over %d rounds, /24 with %zu hosts up for nmap:\n", rounds, live);
  std::printf("  tralbex-cli scan (all services, 300 ms)  %8.0f ms\n", o);
  std::printf("  nmap -sn -n /24                          %8.0f ms\n", Median(discovery));
  std::printf("  nmap -n -p 7,...,143 (live hosts)        %8.0f ms\n", Median(ports));
  std::printf("  nmap pair                                %8.0f ms\n", n);
  std::printf("  ratio (tralbex / nmap pair)              %8.2f\n", o / n);
  return 0;
}
