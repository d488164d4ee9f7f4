// The same directory search with tralbex-cli ldap and with ldapsearch -x -z 100, against one slapd in a
// network namespace, alternating, in the same run; prints the median wall times and their ratio.
//
// Run as root from the build folder: bench/ldap_compare_bench [ROUNDS]
// The search returns 100 entries (the size limit) of the test directory's 320 people.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdlib>
#include <string>
#include <vector>

#include "ldap/ldap_message.h"
#include "slapd_directory.h"

using namespace tralbex::testing;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TRALBEX_BIN_DIR", TRALBEX_BIN_DIR_DEFAULT, 0);  // the built tralbex-cli unless told otherwise
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  std::string why;
  if (!NetnsAvailable(&why)) {
    std::printf("cannot make namespaces: %s\n", why.c_str());
    return 1;
  }
  if (FindProgram("slapd").empty() || FindProgram("ldapsearch").empty()) {
    std::printf("slapd or ldapsearch not installed\n");
    return 1;
  }
  SlapdDirectory directory;
  if (!directory.Ok()) {
    std::printf("%s\n", directory.Error().c_str());
    return 1;
  }
  const std::string base = std::string("ou=people,") + kLdapBase;
  const std::vector<std::string> ours = {"ldap", "--server", kLdapAddress, "--base", base, "--field", "Organization",
                                         "--operator", "is", "Tralbex Test"};
  std::vector<std::string> theirs = {"ldapsearch", "-x", "-z", "100", "-H", std::string("ldap://") + kLdapAddress + "/",
                                     "-b", base, "(o=Tralbex Test)"};
  for (const char* a : tralbex::kSearchAttributes) theirs.emplace_back(a);

  using Clock = std::chrono::steady_clock;
  std::vector<double> oursMs, theirsMs;
  int oursRows = 0, theirsEntries = 0;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    RunResult a = directory.Cli(ours);
    auto t1 = Clock::now();
    RunResult b = directory.Ns().Exec(theirs);
    auto t2 = Clock::now();
    oursMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    theirsMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    if (i == 0) {
      for (std::size_t p = 0; (p = a.output.find('\n', p)) != std::string::npos; ++p) ++oursRows;
      oursRows -= 3;  // header, match counter, status
      for (std::size_t p = 0; (p = b.output.find("\ndn: ", p)) != std::string::npos; ++p) ++theirsEntries;
    }
  }
  const double o = Median(oursMs), t = Median(theirsMs);
  std::printf("rounds: %d\n", rounds);
  std::printf("tralbex-cli ldap: %d rows, median %.2f ms\n", oursRows, o);
  std::printf("ldapsearch -x -z 100: %d entries, median %.2f ms\n", theirsEntries, t);
  std::printf("ratio tralbex/ldapsearch: %.3f\n", t > 0 ? o / t : 0.0);
  return 0;
}
