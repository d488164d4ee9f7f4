// The service probes between two namespaces: a filtered port (nftables drops the SYN), the Time protocol
// on port 37, an empty reply on port 53, the local port a UDP probe binds, a reply from a stranger.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/errors.h"
#include "namespace_thread.h"
#include "netns.h"
#include "scan/probes.h"

namespace tralbex::testing {
namespace {

using Clock = std::chrono::steady_clock;
long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

sockaddr_in At(const char* dotted, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, dotted, &a.sin_addr);
  return a;
}

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// A TCP server that sends `reply` to every connection and closes it.
std::function<void(const std::atomic<bool>&)> TcpSender(const char* address, uint16_t port, std::string reply,
                                                         std::atomic<bool>& listening) {
  return [=, &listening](const std::atomic<bool>& stop) {
    Socket l(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    setsockopt(l.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = At(address, port);
    if (bind(l.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l.get(), 8) != 0) return;
    listening = true;
    while (!stop) {
      if (!Readable(l.get(), 20)) continue;
      Socket c(accept(l.get(), nullptr, nullptr));
      if (c) send(c.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
    }
  };
}

// A UDP server on address:port that answers each request with `reply` (from `replyFrom` when given:
// another local address of the same host) and notes the senders.
class UdpServer {
 public:
  UdpServer(const Netns& ns, const char* address, uint16_t port, std::string reply, const char* replyFrom = nullptr)
      : server_(ns, [=, this](const std::atomic<bool>& stop) {
          Socket s(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
          sockaddr_in a = At(address, port);
          if (bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
          Socket other;
          if (replyFrom) {
            other = Socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            sockaddr_in o = At(replyFrom, port);
            bind(other.get(), reinterpret_cast<sockaddr*>(&o), sizeof o);
          }
          bound_ = true;
          char buf[600];
          while (!stop) {
            if (!Readable(s.get(), 20)) continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            if (recvfrom(s.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) continue;
            {
              std::lock_guard lock(mutex_);
              senders_.push_back(from);
            }
            sendto(replyFrom ? other.get() : s.get(), reply.data(), reply.size(), 0,
                   reinterpret_cast<sockaddr*>(&from), len);
          }
        }) {
    for (int i = 0; i < 200 && !bound_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<sockaddr_in> Senders() {
    std::lock_guard lock(mutex_);
    return senders_;
  }
  bool Bound() const { return bound_; }

 private:
  std::atomic<bool> bound_{false};
  std::mutex mutex_;
  std::vector<sockaddr_in> senders_;
  NamespaceThread server_;
};

struct Probe {
  RunState stop{Running};
  unsigned elapsed = 0;
  int result = 12345;
  ProbeContext context;
  Probe(const char* target, unsigned timeout) {
    context.target = At(target, 0);
    context.timeout = timeout;
    context.elapsed = &elapsed;
    context.result = &result;
    context.stop = &stop;
    context.RetryFactor = 1;
  }
};

// client 10.78.0.1 <-> server 10.78.0.2 (and 10.78.0.3 on the same link).
class ProbeHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    TRALBEX_REQUIRE_NETNS();
    client_ = std::make_unique<Netns>("prcli");
    server_ = std::make_unique<Netns>("prsrv");
    ASSERT_TRUE(client_->Ok()) << client_->Error();
    ASSERT_TRUE(server_->Ok()) << server_->Error();
    ASSERT_TRUE(Link(*client_, "veth0", "10.78.0.1/24", *server_, "veth0", "10.78.0.2/24"));
    ASSERT_EQ(server_->Exec({"ip", "addr", "add", "10.78.0.3/24", "dev", "veth0"}).status, 0);
  }
  std::unique_ptr<Netns> client_, server_;
};

TEST_F(ProbeHosts, FilteredPortTimesOutAfterFactorTimesTheTimeout) {
  TRALBEX_REQUIRE_PROGRAM("nft");
  ASSERT_EQ(server_->Sh("nft add table inet f && nft add chain inet f in '{ type filter hook input priority 0; }' && "
                        "nft add rule inet f in tcp dport 9 drop")
                .status,
            0);
  client_->RunInside([&] {
    for (int factor : {1, 2}) {
      Probe p("10.78.0.2", 300);
      const auto t0 = Clock::now();
      EXPECT_EQ(ProbeTcpConnect(p.context, 9, factor), -1);
      const auto took = MsSince(t0);
      EXPECT_EQ(p.result, kErrTimedOut);
      EXPECT_GE(took, 300 * factor - 10);
      EXPECT_LT(took, 300 * factor + 300);
    }
    // A stop request ends the wait early.
    Probe p("10.78.0.2", 3000);
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      p.stop = StopRequested;
    });
    const auto t0 = Clock::now();
    EXPECT_EQ(ProbeTcpConnect(p.context, 9, 3), -1);
    EXPECT_LT(MsSince(t0), 600);
    stopper.join();
    // The dialogue probe on the filtered port waits at least 1300 ms for the connection.
    Probe d("10.78.0.2", 300);
    const auto t1 = Clock::now();
    EXPECT_EQ(ProbeTcpDialogue(d.context, 9, 300, {".", "", "", ""}, nullptr), -1);
    EXPECT_GE(MsSince(t1), 1290);
    EXPECT_EQ(d.result, kProbeNotConnected);
  });
}

TEST_F(ProbeHosts, TimeProtocolOnPort37) {
  // 2024-01-01 00:00:00 UTC as seconds since 1900, then three bytes that are not a time.
  std::atomic<bool> four{false}, three{false};
  NamespaceThread a(*server_, TcpSender("10.78.0.2", 37, std::string("\xE9\x3C\x7F\x00", 4), four));
  NamespaceThread b(*server_, TcpSender("10.78.0.3", 37, "abc", three));
  ASSERT_TRUE(server_->WaitForTcp("10.78.0.2", 37));
  ASSERT_TRUE(server_->WaitForTcp("10.78.0.3", 37));
  const char* tz = getenv("TZ");
  const std::string savedTz = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  client_->RunInside([&] {
    Probe p("10.78.0.2", 5000);
    std::string capture;
    EXPECT_EQ(ProbeTcpDialogue(p.context, kTimePort, 5000, {".", "", "", ""}, &capture), 0);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.context.TimeValue, 1704067200u);
    EXPECT_EQ(capture, "2024/01/01 00:00:00");

    Probe q("10.78.0.3", 5000);
    q.context.TimeValue = 7;
    EXPECT_EQ(ProbeTcpDialogue(q.context, kTimePort, 5000, {".", "", "", ""}, &capture), 0);
    EXPECT_EQ(q.context.TimeValue, 7u);  // three bytes are matched as text
    EXPECT_EQ(capture, "abc");
  });
  if (tz)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(ProbeHosts, UdpPortsEmptyRepliesAndTheLocalPort) {
  UdpServer dns(*server_, "10.78.0.2", 53, "");
  UdpServer other(*server_, "10.78.0.2", 5353, "");
  ASSERT_TRUE(dns.Bound());
  ASSERT_TRUE(other.Bound());
  client_->RunInside([&] {
    std::vector<uint8_t> buffer(512, 0x11);
    std::size_t length = 12;
    Probe p("10.78.0.2", 300);
    EXPECT_EQ(ProbeUdp(p.context, 53, buffer, length), kProbeEmptyDnsReply);
    EXPECT_EQ(p.result, kProbeEmptyDnsReply);
    EXPECT_EQ(length, 0u);

    length = 12;
    Probe q("10.78.0.2", 300);
    EXPECT_EQ(ProbeUdp(q.context, 5353, buffer, length), 0);
    EXPECT_EQ(q.result, 0);

    // Port 53 of the client itself is taken: the probe falls back to any port.
    Socket taken(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in any = At("0.0.0.0", 53);
    ASSERT_EQ(bind(taken.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    length = 12;
    Probe r("10.78.0.2", 300);
    EXPECT_EQ(ProbeUdp(r.context, 53, buffer, length), kProbeEmptyDnsReply);
  });
  const auto senders = dns.Senders();
  ASSERT_EQ(senders.size(), 2u);
  EXPECT_EQ(ntohs(senders[0].sin_port), 53) << "towards another host the service's own port is the source";
  EXPECT_NE(ntohs(senders[1].sin_port), 53) << "a taken port falls back to any";
  ASSERT_EQ(other.Senders().size(), 1u);
  EXPECT_EQ(ntohs(other.Senders()[0].sin_port), 5353);
}

TEST_F(ProbeHosts, UdpReplyFromAnotherAddressDoesNotCount) {
  UdpServer stranger(*server_, "10.78.0.2", 5300, "answer", "10.78.0.3");
  ASSERT_TRUE(stranger.Bound());
  client_->RunInside([&] {
    std::vector<uint8_t> buffer(64, 0x11);
    std::size_t length = 4;
    Probe p("10.78.0.2", 300);
    RunState& stop = p.stop;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      stop = StopRequested;
    });
    EXPECT_EQ(ProbeUdp(p.context, 5300, buffer, length), -1);
    stopper.join();
    EXPECT_EQ(p.result, kErrTimedOut);
    EXPECT_EQ(length, 0u);
  });
  EXPECT_EQ(stranger.Senders().size(), 1u);
}

}  // namespace
}  // namespace tralbex::testing
