// The probes against real sockets on the loopback network: a listener, a closed port, a silent UDP
// port, peers that reset or never answer. (A filtered port, port 37 and port 53 need a namespace of
// their own: tests/integration/scan.)
#include "scan/probes.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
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

namespace tralbex {
namespace {

using Clock = std::chrono::steady_clock;
long long MsSince(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

class RecordingTrace final : public TraceSink {
 public:
  void Line(std::string_view text) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string All() {
    std::string all;
    for (auto& l : Lines()) all += l;
    return all;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

int OpenFds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

sockaddr_in Loopback(uint16_t port, const char* address = "127.0.0.1") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address, &a.sin_addr);
  return a;
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A TCP listener on 127.0.0.1 that hands each accepted connection to `serve` on its own thread.
class TcpPeer {
 public:
  explicit TcpPeer(std::function<void(int)> serve) : serve_(std::move(serve)) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(0);
    bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_.get(), 8);
    port_ = PortOf(listener_.get());
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listener_.get(), POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        Socket conn(accept(listener_.get(), nullptr, nullptr));
        if (conn) serve_(conn.get());
      }
    });
  }
  ~TcpPeer() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  std::function<void(int)> serve_;
  Socket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Reads what arrives on fd for up to ms.
std::string ReadFor(int fd, int ms) {
  std::string got;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  char buf[512];
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

struct Probe {
  RecordingTrace trace;
  RunState stop{Running};
  unsigned elapsed = 12345;
  int result = 12345;
  ProbeContext context;
  explicit Probe(sockaddr_in target, unsigned timeout = 300) {
    context.trace = &trace;
    context.target = target;
    context.timeout = timeout;
    context.elapsed = &elapsed;
    context.result = &result;
    context.stop = &stop;
    context.RetryFactor = 1;
  }
};

// ---- ProbeTcpConnect ----

TEST(ProbeTcpConnect, OpenPortAnswersAndNothingLeaks) {
  TcpPeer peer([](int) {});
  const int fds = OpenFds();
  Probe p(Loopback(0));
  EXPECT_EQ(ProbeTcpConnect(p.context, peer.port(), 1), 0);
  EXPECT_EQ(OpenFds(), fds);
  const auto lines = p.trace.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], ">>> IPA CHECK TCP " + std::to_string(peer.port()) + " on 127.0.0.1\r\n");
  EXPECT_EQ(lines[1], "<<< IPA EXIT=0\r\n");
  EXPECT_EQ(ntohs(p.context.target.sin_port), peer.port());
  EXPECT_EQ(p.result, 12345);  // success writes no result
}

TEST(ProbeTcpConnect, ClosedPortIsRefused) {
  Socket s(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a = Loopback(0);
  bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  const uint16_t closed = PortOf(s.get());  // bound, never listening: a closed port
  const int fds = OpenFds();
  Probe p(Loopback(0));
  EXPECT_EQ(ProbeTcpConnect(p.context, closed, 1), -1);
  EXPECT_EQ(p.result, kErrConnRefused);
  EXPECT_EQ(OpenFds(), fds);
  EXPECT_NE(p.trace.All().find("failed (10061)"), std::string::npos) << p.trace.All();
  EXPECT_NE(p.trace.All().find("<<< IPA EXIT=-1\r\n"), std::string::npos);
}

TEST(ProbeTcpConnect, StopAlreadySetDoesNothing) {
  TcpPeer peer([](int) {});
  Probe p(Loopback(0));
  p.stop = StopRequested;
  const int fds = OpenFds();
  EXPECT_EQ(ProbeTcpConnect(p.context, peer.port(), 1), -1);
  EXPECT_TRUE(p.trace.Lines().empty());
  EXPECT_EQ(p.result, 12345);
  EXPECT_EQ(OpenFds(), fds);
}

// ---- ProbeUdp ----

class UdpPeer {
 public:
  // `answer` turns a request into the replies to send (each one datagram); empty: stay silent.
  explicit UdpPeer(std::function<std::vector<std::string>(const std::string&)> answer, const char* address = "127.0.0.1")
      : answer_(std::move(answer)) {
    sock_ = Socket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = Loopback(0, address);
    bind(sock_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    port_ = PortOf(sock_.get());
    thread_ = std::thread([this] {
      char buf[2048];
      while (!stop_) {
        pollfd p{sock_.get(), POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(sock_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) continue;
        {
          std::lock_guard lock(mutex_);
          senders_.push_back(from);
        }
        for (const auto& r : answer_(std::string(buf, static_cast<std::size_t>(n))))
          sendto(sock_.get(), r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    });
  }
  ~UdpPeer() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port() const { return port_; }
  std::vector<sockaddr_in> Senders() {
    std::lock_guard lock(mutex_);
    return senders_;
  }

 private:
  std::function<std::vector<std::string>(const std::string&)> answer_;
  Socket sock_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<sockaddr_in> senders_;
  std::thread thread_;
};

TEST(ProbeUdp, ReplyComesBackInTheBuffer) {
  UdpPeer peer([](const std::string& q) { return std::vector<std::string>{"re:" + q}; });
  const int fds = OpenFds();
  Probe p(Loopback(0));
  std::vector<uint8_t> buffer(64);
  const std::string q = "hello";
  std::copy(q.begin(), q.end(), buffer.begin());
  std::size_t length = q.size();
  EXPECT_EQ(ProbeUdp(p.context, peer.port(), buffer, length), 0);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(length)), "re:hello");
  EXPECT_LT(p.elapsed, 1000u);
  EXPECT_EQ(OpenFds(), fds);
  const auto lines = p.trace.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], ">>> CHECK UDP " + std::to_string(peer.port()) + " on 127.0.0.1\r\n");
  EXPECT_EQ(lines[1], "received 8 bytes from 127.0.0.1\r\n");
  EXPECT_EQ(lines[2], "<<< EXIT 0\r\n");
  // Towards an own address the local port is any free one, not the service's.
  ASSERT_EQ(peer.Senders().size(), 1u);
  EXPECT_NE(ntohs(peer.Senders()[0].sin_port), peer.port());
}

TEST(ProbeUdp, ReplyTooLongIsCutToTheBuffer) {
  UdpPeer peer([](const std::string&) { return std::vector<std::string>{std::string(100, 'x')}; });
  Probe p(Loopback(0));
  std::vector<uint8_t> buffer(10, 'q');
  std::size_t length = 1;
  EXPECT_EQ(ProbeUdp(p.context, peer.port(), buffer, length), 0);
  EXPECT_EQ(length, 10u);
}

TEST(ProbeUdp, CheckRefusesForeignRepliesAndWaitsOn) {
  // First a reply with the wrong first byte, then the right one.
  UdpPeer peer([](const std::string& q) { return std::vector<std::string>{"X" + q, q}; });
  Probe p(Loopback(0));
  std::vector<uint8_t> buffer{'A', 'B'};
  buffer.resize(32);
  std::size_t length = 2;
  auto sameFirstByte = [](std::span<const uint8_t> r) { return !r.empty() && r[0] == 'A'; };
  EXPECT_EQ(ProbeUdp(p.context, peer.port(), buffer, length, sameFirstByte), 0);
  EXPECT_EQ(length, 2u);
  EXPECT_NE(p.trace.All().find("received 3 bytes from 127.0.0.1 REFUSED\r\n"), std::string::npos) << p.trace.All();
}

TEST(ProbeUdp, ClosedPortEndsAtOnceRefused) {
  Socket s(socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in a = Loopback(0);
  bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  const uint16_t port = PortOf(s.get());
  s.Close();  // nothing listens there now
  Probe p(Loopback(0));
  std::vector<uint8_t> buffer(16, 'q');
  std::size_t length = 4;
  const auto t0 = Clock::now();
  EXPECT_EQ(ProbeUdp(p.context, port, buffer, length), -1);
  EXPECT_LT(MsSince(t0), 1000);
  EXPECT_EQ(p.result, kErrConnRefused);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(p.elapsed, 0u);
}

TEST(ProbeUdp, SilentPortWaitsAtLeastFourSeconds) {
  UdpPeer peer([](const std::string&) { return std::vector<std::string>{}; });
  const int fds = OpenFds();
  Probe p(Loopback(0), 300);
  std::vector<uint8_t> buffer(16, 'q');
  std::size_t length = 4;
  const auto t0 = Clock::now();
  EXPECT_EQ(ProbeUdp(p.context, peer.port(), buffer, length), -1);
  const auto took = MsSince(t0);
  EXPECT_GE(took, 3990);
  EXPECT_LT(took, 4800);
  EXPECT_EQ(p.result, kErrTimedOut);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(OpenFds(), fds);
  EXPECT_EQ(p.trace.Lines().back(), "<<< EXIT 10004\r\n");
}

TEST(ProbeUdp, StopEndsTheWaitEarly) {
  UdpPeer peer([](const std::string&) { return std::vector<std::string>{}; });
  Probe p(Loopback(0), 300);
  std::vector<uint8_t> buffer(16, 'q');
  std::size_t length = 4;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    p.stop = StopRequested;
  });
  const auto t0 = Clock::now();
  EXPECT_EQ(ProbeUdp(p.context, peer.port(), buffer, length), -1);
  EXPECT_LT(MsSince(t0), 600);
  stopper.join();
  EXPECT_EQ(p.result, kErrTimedOut);
  EXPECT_EQ(p.trace.Lines().back(), "<<< EXIT 10004\r\n");  // the exit line even while stopping
}

// ---- ProbeTcpDialogue ----

TEST(ProbeTcpDialogue, GreetingCommandAndAnswer) {
  std::string heard;
  const int fds = OpenFds();  // the peer's own sockets count until it has gone
  auto peer = std::make_unique<TcpPeer>([&](int fd) {
    send(fd, "220 ready\r\n", 11, 0);
    heard = ReadFor(fd, 300);
    send(fd, "221 bye\r\nmore\r\n", 15, 0);
    ReadFor(fd, 500);
  });
  Probe p(Loopback(0));
  std::string capture;
  const uint16_t port = peer->port();
  EXPECT_EQ(ProbeTcpDialogue(p.context, port, 300, {".", "HELO x\\r\\n", "221", "QUIT\\r\\n"}, &capture), 0);
  peer.reset();
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(capture, "221 bye");
  EXPECT_EQ(OpenFds(), fds);
  const std::string all = p.trace.All();
  EXPECT_NE(all.find(">>> COHS CHECK " + std::to_string(port) + " on 127.0.0.1\r\nconnected\r\n220 ready\r\n"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("<<< COHS EXIT=0\r\n"), std::string::npos);
  EXPECT_EQ(heard.substr(0, 8), "HELO x\r\n");
}

TEST(ProbeTcpDialogue, GreetingThatDoesNotMeetTheExpectation) {
  TcpPeer peer([](int fd) {
    send(fd, "500 go away\r\n", 13, 0);
    ReadFor(fd, 300);
  });
  Probe p(Loopback(0));
  std::string capture;
  EXPECT_EQ(ProbeTcpDialogue(p.context, peer.port(), 300, {"220", "QUIT\\r\\n", "", ""}, &capture), -1);
  EXPECT_EQ(p.result, kProbeNotExpected);
  EXPECT_EQ(capture, "500 go away");
}

struct PeerCase {
  const char* what;
  std::function<void(int)> serve;
  DialogueScript script;
  int result;
  long long atLeastMs, atMostMs;
};

TEST(ProbeTcpDialogue, PeersThatMisbehave) {
  const PeerCase cases[] = {
      {"closes without a greeting", [](int) {}, {".", "", "", ""}, kProbeNotExpected, 0, 900},
      {"accepts and never answers: the greeting wait is at least 1000 ms",
       [](int fd) { ReadFor(fd, 2000); }, {".", "", "", ""}, kErrTimedOut, 990, 1600},
      {"accepts and resets",
       [](int fd) {
         linger hard{1, 0};
         setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
       },
       {".", "", "", ""}, 10054, 0, 900},
      {"no expected greeting: nothing is read", [](int fd) { ReadFor(fd, 300); }, {"", "", "", ""}, 0, 90, 900},
      {"answer never meets the expectation, peer closes",
       [](int fd) {
         send(fd, "hi\r\n", 4, 0);
         ReadFor(fd, 100);
         send(fd, "nope\r\n", 6, 0);
       },
       {".", "x\\n", "OK", ""}, kProbeNotExpected, 0, 1500},
      {"answer never comes", [](int fd) {
         send(fd, "hi\r\n", 4, 0);
         ReadFor(fd, 1500);
       },
       {".", "x\\n", "OK", ""}, kErrTimedOut, 390, 1200},
  };
  for (const auto& c : cases) {
    const int fds = OpenFds();
    auto peer = std::make_unique<TcpPeer>(c.serve);
    Probe p(Loopback(0));
    const auto t0 = Clock::now();
    EXPECT_EQ(ProbeTcpDialogue(p.context, peer->port(), 300, c.script, nullptr), c.result == 0 ? 0 : -1) << c.what;
    const auto took = MsSince(t0);
    peer.reset();
    EXPECT_EQ(p.result, c.result) << c.what << "\n" << p.trace.All();
    EXPECT_GE(took, c.atLeastMs) << c.what;
    EXPECT_LE(took, c.atMostMs) << c.what;
    EXPECT_EQ(OpenFds(), fds) << c.what;
  }
}

TEST(ProbeTcpDialogue, ClosedPortIsNotConnected) {
  Socket s(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a = Loopback(0);
  bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  Probe p(Loopback(0));
  EXPECT_EQ(ProbeTcpDialogue(p.context, PortOf(s.get()), 300, {".", "", "", ""}, nullptr), -1);
  EXPECT_EQ(p.result, kProbeNotConnected);
  EXPECT_EQ(p.elapsed, 0u);
  EXPECT_NE(p.trace.All().find("failed (10061)"), std::string::npos) << p.trace.All();
}

TEST(ProbeTcpDialogue, PeerSeesAResetAtTheEnd) {
  std::atomic<int> lastRead{1};
  TcpPeer peer([&](int fd) {
    send(fd, "hello\r\n", 7, 0);
    pollfd pf{fd, POLLIN, 0};
    poll(&pf, 1, 2000);
    char b[8];
    lastRead = static_cast<int>(recv(fd, b, sizeof b, 0)) < 0 ? errno : 0;
  });
  Probe p(Loopback(0));
  EXPECT_EQ(ProbeTcpDialogue(p.context, peer.port(), 300, {".", "", "", ""}, nullptr), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The peer's read ends either with the FIN of the shutdown (0) or with the reset.
  EXPECT_TRUE(lastRead == 0 || lastRead == ECONNRESET);
}

// ---- The Time protocol decoding ----

TEST(Rfc868, CountsFrom1900) {
  EXPECT_EQ(Rfc868ToUnixSeconds(kRfc868Epoch1970), 0u);
  EXPECT_EQ(Rfc868ToUnixSeconds(3913056000u), 1704067200u);  // 2024-01-01 00:00:00 UTC
  EXPECT_EQ(Rfc868ToUnixSeconds(0u), 2085978496u);            // before 1970: wraps modulo 2^32
}

TEST(Rfc868, TimeLineIsLocalTime) {
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  std::string line;
  EXPECT_TRUE(FormatTimeLine(1704067200, line));
  EXPECT_EQ(line, "2024/01/01 00:00:00\r\n");
  setenv("TZ", "CET-1", 1);
  tzset();
  EXPECT_TRUE(FormatTimeLine(1704067200, line));
  EXPECT_EQ(line, "2024/01/01 01:00:00\r\n");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace tralbex
