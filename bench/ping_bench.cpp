// Ping round trips next to the system's ping on the same link, and many echoes at once.
//
// Run as root from the build folder: bench/ping_bench [--count 50] [--delay-ms 20] [--cli bin/tralbex-cli]
// It makes two network namespaces joined by a veth pair and delays one direction by 20 ms with netem.
// Where the kernel has no sch_netem it says so, measures the bare link, and also measures through a
// tun device whose responder (in this program) answers each echo request after the same delay.
// Everything it makes is removed again on every path.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "icmp/checksum.h"
#include "icmp/echo.h"
#include "net/probe_context.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command; returns its exit status and output.
int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Namespace {
 public:
  explicit Namespace(const std::string& tag) : name_("tbx-pbench-" + tag + "-" + std::to_string(getpid())) {
    ok_ = Shell("ip netns add " + name_) == 0;
    if (ok_) {
      Shell("ip -n " + name_ + " link set lo up");
      Shell("ip netns exec " + name_ + " sh -c \"echo '0 2147483647' > /proc/sys/net/ipv4/ping_group_range\"");
    }
  }
  ~Namespace() {
    if (ok_) Shell("ip netns del " + name_);
  }
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  int Run(const std::string& command, std::string* output = nullptr) const {
    return Shell("ip netns exec " + name_ + " " + command, output);
  }
  // Runs fn on a thread inside the namespace (threads it starts are inside too).
  void Inside(const std::function<void()>& fn) const {
    std::thread t([&] {
      int fd = open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "cannot enter %s\n", name_.c_str());
        if (fd >= 0) close(fd);
        return;
      }
      close(fd);
      fn();
    });
    t.join();
  }

 private:
  std::string name_;
  bool ok_ = false;
};

// Answers ICMP echo requests routed into a tun device after a fixed delay: a slow link where the
// kernel cannot make one.
class DelayedResponder {
 public:
  DelayedResponder(const Namespace& ns, const std::string& ifname, std::chrono::milliseconds delay)
      : delay_(delay) {
    ns.Inside([&] {
      fd_ = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
      if (fd_ < 0) return;
      ifreq ifr{};
      ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
      std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", ifname.c_str());
      if (ioctl(fd_, TUNSETIFF, &ifr) != 0) {
        close(fd_);
        fd_ = -1;
      }
    });
    if (fd_ >= 0) thread_ = std::thread([this] { Loop(); });
  }
  ~DelayedResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  struct Pending {
    Clock::time_point due;
    std::vector<uint8_t> packet;
  };

  static std::optional<std::vector<uint8_t>> ReplyTo(const uint8_t* p, size_t n) {
    if (n < 20 || (p[0] >> 4) != 4) return std::nullopt;
    size_t hl = static_cast<size_t>(p[0] & 15) * 4;
    if (hl < 20 || n < hl + 8 || p[9] != IPPROTO_ICMP || p[hl] != 8) return std::nullopt;
    std::vector<uint8_t> r(p, p + n);
    std::swap_ranges(r.begin() + 12, r.begin() + 16, r.begin() + 16);  // source <-> destination
    r[8] = 64;                                                          // TTL
    r[10] = r[11] = 0;
    uint16_t ipSum = tralbex::Checksum(r.data(), hl);
    std::memcpy(&r[10], &ipSum, 2);
    r[hl] = 0;  // echo reply
    r[hl + 2] = r[hl + 3] = 0;
    uint16_t icmpSum = tralbex::Checksum(r.data() + hl, n - hl);
    std::memcpy(&r[hl + 2], &icmpSum, 2);
    return r;
  }

  void Loop() {
    std::deque<Pending> queue;
    uint8_t buf[65536];
    while (!stop_) {
      int wait = 50;
      if (!queue.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().due - Clock::now()).count();
        wait = static_cast<int>(std::clamp<long long>(left, 0, 50));
      }
      pollfd pfd{fd_, POLLIN, 0};
      if (poll(&pfd, 1, wait) > 0 && (pfd.revents & POLLIN)) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0) {
          if (auto reply = ReplyTo(buf, static_cast<size_t>(n)))
            queue.push_back({Clock::now() + delay_, std::move(*reply)});
        }
      }
      while (!queue.empty() && queue.front().due <= Clock::now()) {
        if (write(fd_, queue.front().packet.data(), queue.front().packet.size()) < 0) break;
        queue.pop_front();
      }
    }
  }

  std::chrono::milliseconds delay_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Means {
  double ours = -1;
  double reference = -1;
  int oursCount = 0;
};

Means Compare(const Namespace& client, const std::string& cli, const std::string& target, int count,
              const char* extra) {
  Means m;
  std::string out;
  client.Run(Quote(cli) + " ping --count " + std::to_string(count) + " --delay 0 --timeout 2000 " + extra + " " +
                 target,
             &out);
  std::regex line("round trip time = ([0-9.]+) ms");
  double sum = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    sum += std::stod((*it)[1]);
    ++m.oursCount;
  }
  if (m.oursCount > 0) m.ours = sum / m.oursCount;
  // The same spacing as ours at delay 0: one echo every 100 ms after the previous answer.
  client.Run("ping -n -q -c " + std::to_string(count) + " -i 0.1 -W 2 " + target, &out);
  std::smatch s;
  if (std::regex_search(out, s, std::regex("= ([0-9.]+)/([0-9.]+)/([0-9.]+)"))) m.reference = std::stod(s[2]);
  return m;
}

bool Report(const char* what, const Means& m, int count) {
  std::printf("%-44s ours %7.3f ms (%d/%d answered)   ping %7.3f ms   ratio %.3f   difference %+.3f ms  %s\n",
              what, m.ours, m.oursCount, count, m.reference, m.reference > 0 ? m.ours / m.reference : 0.0,
              m.ours - m.reference,
              (m.ours >= 0 && m.reference >= 0 && std::fabs(m.ours - m.reference) <= 1.0) ? "within 1 ms" : "OFF");
  return m.ours >= 0 && m.reference >= 0 && std::fabs(m.ours - m.reference) <= 1.0;
}

// Sends one echo to each target at the same moment and returns the wall time in ms.
long long Concurrent(const Namespace& client, const std::vector<std::string>& targets, unsigned timeout, int raw,
                     int* answered) {
  long long wall = 0;
  std::atomic<int> ok{0};
  client.Inside([&] {
    std::vector<std::thread> threads;
    auto t0 = Clock::now();
    for (const auto& t : targets) {
      threads.emplace_back([&, t] {
        tralbex::ProbeContext r;
        unsigned elapsed = 0;
        int result = 0;
        r.elapsed = &elapsed;
        r.result = &result;
        r.target.sin_family = AF_INET;
        inet_pton(AF_INET, t.c_str(), &r.target.sin_addr);
        r.timeout = timeout;
        r.dataSize = 56;
        r.raw = raw;
        if (tralbex::EchoOnce(r) == 0) ++ok;
      });
    }
    for (auto& th : threads) th.join();
    wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  });
  *answered = ok;
  return wall;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 50;
  int delayMs = 20;
  std::string cli;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--count") count = std::atoi(argv[i + 1]);
    else if (a == "--delay-ms") delayMs = std::atoi(argv[i + 1]);
    else if (a == "--cli") cli = argv[i + 1];
  }
  if (cli.empty()) cli = TRALBEX_BIN_DIR_DEFAULT "/tralbex-cli";
  if (geteuid() != 0) {
    std::fprintf(stderr, "ping_bench makes network namespaces and needs root\n");
    return 2;
  }
  if (Shell("command -v ping") != 0) {
    std::fprintf(stderr, "the system's ping is not installed (iputils-ping)\n");
    return 2;
  }

  Namespace client("c"), peer("p");
  if (!client.ok() || !peer.ok()) {
    std::fprintf(stderr, "cannot make network namespaces\n");
    return 2;
  }
  Shell("ip link add name veth0 netns " + client.name() + " type veth peer name veth0 netns " + peer.name());
  client.Run("ip addr add 10.80.0.1/24 dev veth0");
  client.Run("ip link set veth0 up");
  peer.Run("ip addr add 10.80.0.2/24 dev veth0");
  peer.Run("ip link set veth0 up");

  bool allWithin = true;
  std::string tcOut;
  const std::string delay = std::to_string(delayMs) + "ms";
  bool netem = peer.Run("tc qdisc add dev veth0 root netem delay " + delay, &tcOut) == 0;
  std::printf("%d echoes at delay 0 (one every 100 ms), ours through tralbex-cli, the reference through ping -i 0.1\n",
              count);
  if (netem) {
    allWithin &= Report(("veth pair, netem " + delay).c_str(), Compare(client, cli, "10.80.0.2", count, ""), count);
    allWithin &= Report(("veth pair, netem " + delay + ", raw socket").c_str(),
                        Compare(client, cli, "10.80.0.2", count, "--raw"), count);
  } else {
    std::printf("sch_netem is not available in this kernel (tc: %s); measuring the bare veth pair, and a %s delay "
                "made by a tun responder instead\n",
                tcOut.substr(0, tcOut.find('\n')).c_str(), delay.c_str());
    allWithin &= Report("veth pair, no delay", Compare(client, cli, "10.80.0.2", count, ""), count);
    allWithin &= Report("veth pair, no delay, raw socket", Compare(client, cli, "10.80.0.2", count, "--raw"), count);
  }

  DelayedResponder responder(client, "tbxdelay0", std::chrono::milliseconds(delayMs));
  if (responder.ok()) {
    client.Run("ip addr add 10.81.0.1/24 dev tbxdelay0");
    client.Run("ip link set tbxdelay0 up");
    allWithin &= Report(("tun responder, " + delay).c_str(), Compare(client, cli, "10.81.0.2", count, ""), count);
    allWithin &= Report(("tun responder, " + delay + ", raw socket").c_str(),
                        Compare(client, cli, "10.81.0.2", count, "--raw"), count);
  } else {
    std::printf("no tun device here: the delayed responder is skipped\n");
  }

  // 100 echoes at once to 100 addresses: nobody answers, so each waits its whole time-out.
  constexpr unsigned kTimeout = 1000;
  std::vector<std::string> silent, answered;
  std::string batch;
  for (int i = 0; i < 100; ++i) {
    std::string s = "10.80.0." + std::to_string(100 + i);
    silent.push_back(s);
    client.Run("ip neigh add " + s + " lladdr 02:00:00:00:01:" + std::to_string(10 + i % 90) +
               " dev veth0 nud permanent");
    answered.push_back("10.81.0." + std::to_string(100 + i));
  }
  int ok = 0;
  long long wall = Concurrent(client, silent, kTimeout, 0, &ok);
  std::printf("100 concurrent echoes to 100 silent addresses, time-out %u ms: wall %lld ms (%.2f x the time-out; "
              "queued they would take %u ms), %d answered\n",
              kTimeout, wall, static_cast<double>(wall) / kTimeout, 100 * kTimeout, ok);
  bool overlapped = wall < 2 * static_cast<long long>(kTimeout);
  if (responder.ok()) {
    wall = Concurrent(client, answered, kTimeout, 0, &ok);
    std::printf("100 concurrent echoes to 100 addresses answering after %d ms: wall %lld ms, %d answered\n", delayMs,
                wall, ok);
    overlapped &= wall < 10L * delayMs + 200;
    wall = Concurrent(client, answered, kTimeout, 1, &ok);
    std::printf("the same through raw sockets: wall %lld ms, %d answered\n", wall, ok);
  }
  std::printf("result: round trips %s, concurrent echoes %s\n", allWithin ? "within 1 ms of ping" : "NOT within 1 ms",
              overlapped ? "overlap" : "QUEUE");
  return allWithin && overlapped ? 0 : 1;
}
