// A 10 MiB file fetched from nginx in a namespace by `tralbex-cli http --raw URL > FILE` and by
// `curl -s -o FILE URL`, over HTTP and over HTTPS, in the same run. Checks that the body we wrote is
// byte for byte what curl wrote (our file also holds the response header, as received), and prints the
// median wall times and their ratio. Run as root: build/bench/http_bench [--rounds N]
// `http_bench hold` sets the test network up (nginx and the echo service), prints how to run programs
// in its client and keeps it until Enter is pressed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "web_hosts.h"

using namespace tralbex::testing;

namespace {

constexpr std::size_t kFileSize = 10u << 20;

double TimeMs(WebHosts& hosts, const std::string& script, int* status) {
  const auto t0 = std::chrono::steady_clock::now();
  RunResult r = hosts.ClientSh(script, 120);
  *status = r.status;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  bool hold = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "hold")) hold = true;
  }
  std::string why;
  if (!NetnsAvailable(&why)) {
    std::fprintf(stderr, "network namespaces unavailable: %s\n", why.c_str());
    return 1;
  }
  if (FindProgram("nginx").empty() || FindProgram("curl").empty() || FindProgram("openssl").empty()) {
    std::fprintf(stderr, "nginx, curl and openssl are needed\n");
    return 1;
  }
  WebHosts hosts;
  if (!hosts.Ok()) {
    std::fprintf(stderr, "%s\n", hosts.Error().c_str());
    return 1;
  }
  const std::string d = hosts.Dir();
  if (hold) {
    if (!hosts.StartEcho()) std::fprintf(stderr, "the echo service did not start\n");
    std::printf("ip netns exec %s env SSL_CERT_FILE=%s XDG_CONFIG_HOME=%s/config %s ...\n"
                "server %s (plain.test vhost.test secure.test, self.test:8443; echo on port 7), files in %s/www\n",
                hosts.Client().Name().c_str(), hosts.CaFile().c_str(), d.c_str(), hosts.Cli().c_str(), kWebServer,
                d.c_str());
    std::fflush(stdout);
    std::getchar();
    return 0;
  }
  std::string big(kFileSize, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  {
    std::ofstream out(d + "/www/big.bin", std::ios::binary);
    out.write(big.data(), static_cast<std::streamsize>(big.size()));
  }
  const std::string env = "SSL_CERT_FILE=" + hosts.CaFile() + " XDG_CONFIG_HOME=" + d + "/config ";
  int failures = 0;
  std::printf("%-6s %12s %12s %8s\n", "", "tralbex ms", "curl ms", "ratio");
  for (const char* url : {"http://plain.test/big.bin", "https://secure.test/big.bin"}) {
    const std::string ours = env + hosts.Cli() + " http --raw " + url + " > " + d + "/ours.out 2>/dev/null";
    const std::string theirs = "curl -s --cacert " + hosts.CaFile() + " -o " + d + "/curl.out " + url;
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
      int s1 = 0, s2 = 0;
      a.push_back(TimeMs(hosts, ours, &s1));
      b.push_back(TimeMs(hosts, theirs, &s2));
      if (s1 != 0 || s2 != 0) {
        std::fprintf(stderr, "%s: exit status %d (tralbex-cli) / %d (curl)\n", url, s1, s2);
        return 1;
      }
    }
    const std::string got = ReadFile(d + "/ours.out");
    const std::string want = ReadFile(d + "/curl.out");
    const std::size_t body = got.find("\r\n\r\n");
    const bool same = body != std::string::npos && want.size() == kFileSize &&
                      got.compare(body + 4, std::string::npos, want) == 0;
    if (!same) ++failures;
    const double ratio = Median(a) / Median(b);
    std::printf("%-6s %12.1f %12.1f %8.2f  bytes %s\n", std::string(url).starts_with("https") ? "https" : "http",
                Median(a), Median(b), ratio, same ? "identical" : "DIFFER");
  }
  return failures == 0 ? 0 : 1;
}
