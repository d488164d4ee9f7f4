// Small servers for the time and quote tests: a TCP server that answers every connection with fixed
// bytes (or nothing, or an endless stream), and an SNTP server whose answers can be wrong on purpose.
// They run on 127.0.0.1 in unit tests and inside namespaces (tralbex_test_timed) in integration tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "net/errors.h"
#include "time/sntp.h"
#include "time/time_value.h"

namespace tralbex::testing {

// A loopback address of its own for each server of a test process (127.37.x.y), so that servers on a
// fixed port such as 37 do not meet those of other tests running at the same time.
inline std::string UniqueLoopbackAddress() {
  static std::atomic<unsigned> next{0};
  unsigned n = (static_cast<unsigned>(::getpid()) * 64u + next++) % (250u * 250u);
  return "127.37." + std::to_string(1 + n / 250) + "." + std::to_string(1 + n % 250);
}

// The four bytes of an RFC 868 answer for a moment in Unix seconds.
inline std::string Rfc868Bytes(int64_t unixSeconds) {
  uint32_t v = static_cast<uint32_t>(unixSeconds + kSeconds1900To1970);
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// What the TCP server does with each connection.
struct TcpBehaviour {
  std::string bytes;      // sent at once after accepting
  bool silent = false;    // send nothing and hold the connection until the server stops
  bool endless = false;   // after `bytes`, send zeros until the peer goes (the "4 GB" answer)
  int pauseMs = 0;        // waited before sending
  bool reset = false;     // after `bytes`, end the connection with a reset instead of a close
};

class TcpAnswerServer {
 public:
  // `liveTime`: the first four bytes of every answer are the RFC 868 time of that moment.
  TcpAnswerServer(TcpBehaviour behaviour, const char* address = "127.0.0.1", uint16_t port = 0, bool liveTime = false)
      : behaviour_(std::move(behaviour)), liveTime_(liveTime) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_.get(), 8) != 0)
      return;
    socklen_t len = sizeof a;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TcpAnswerServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  // False when the server could not listen (a fixed port below 1024 without privilege, or taken).
  bool ok() const { return port_ != 0; }
  int connections() const { return connections_.load(); }
  // Bytes the endless answer got out before the peer closed.
  uint64_t sent() const { return sent_.load(); }

 private:
  bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  void Pause(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0 && !stop_.load()) {
      ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent_ += static_cast<uint64_t>(n);
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return size == 0;
  }
  void Serve() {
    std::vector<std::thread> holders;
    while (!stop_.load()) {
      if (!Readable(listener_.get(), 20)) continue;
      int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      holders.emplace_back([this, fd] {
        Socket conn(fd);
        Pause(behaviour_.pauseMs);
        if (behaviour_.silent) {
          while (!stop_.load() && !Readable(conn.get(), 20)) {
          }
          return;
        }
        std::string bytes = behaviour_.bytes;
        if (liveTime_ && bytes.size() >= 4) bytes.replace(0, 4, Rfc868Bytes(NowSeconds()));
        if (!SendAll(conn.get(), bytes.data(), bytes.size())) return;
        if (behaviour_.reset) {
          // The bytes reach the peer before the reset does.
          Pause(50);
          linger hard{1, 0};
          ::setsockopt(conn.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
          return;
        }
        if (behaviour_.endless) {
          std::string zeros(64 * 1024, '\0');
          while (SendAll(conn.get(), zeros.data(), zeros.size())) {
          }
        }
      });
    }
    for (auto& t : holders) t.join();
  }

  TcpBehaviour behaviour_;
  bool liveTime_ = false;
  Socket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

// How the SNTP server answers a request.
enum class SntpBehaviour {
  kGood,           // stratum 2, our clock shifted by offsetMs
  kSilent,         // no answer
  kWrongMode,      // mode 3 instead of 4
  kZeroTransmit,   // transmit timestamp 0
  kKissOfDeath,    // stratum 0, "RATE"
  kUnsynchronised, // leap indicator 3
  kSpoofedFirst,   // first an answer with a foreign originate time, then a good one
  kSpoofedOnly,    // only answers with a foreign originate time
  kShort,          // 20 bytes
};

class SntpServer {
 public:
  SntpServer(SntpBehaviour behaviour, int64_t offsetMs = 0, const char* address = "127.0.0.1", uint16_t port = 0)
      : behaviour_(behaviour), offsetMs_(offsetMs) {
    socket_ = Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SntpServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  int requests() const { return requests_.load(); }

 private:
  void Serve() {
    while (!stop_.load()) {
      pollfd p{socket_.get(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      uint8_t in[512];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = ::recvfrom(socket_.get(), in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (n <= 0) continue;
      ++requests_;
      SntpPacket request;
      if (!ParseSntpPacket(std::span<const uint8_t>(in, static_cast<std::size_t>(n)), request)) continue;
      if (behaviour_ == SntpBehaviour::kSilent) continue;
      SntpPacket reply;
      reply.version = 4;
      reply.mode = kNtpModeServer;
      reply.stratum = 2;
      reply.referenceId = {127, 0, 0, 1};
      reply.originate = request.transmit;
      const int64_t now = NowMilliseconds() + offsetMs_;
      reply.reference = reply.receive = reply.transmit = NtpFromUnixMs(now);
      switch (behaviour_) {
        case SntpBehaviour::kWrongMode: reply.mode = kNtpModeClient; break;
        case SntpBehaviour::kZeroTransmit: reply.transmit = {}; break;
        case SntpBehaviour::kKissOfDeath:
          reply.leap = kNtpLeapUnsynchronised;
          reply.stratum = 0;
          reply.referenceId = {'R', 'A', 'T', 'E'};
          break;
        case SntpBehaviour::kUnsynchronised: reply.leap = kNtpLeapUnsynchronised; break;
        case SntpBehaviour::kSpoofedFirst:
        case SntpBehaviour::kSpoofedOnly: {
          SntpPacket spoof = reply;
          spoof.originate.seconds ^= 0x5A5A;
          spoof.transmit = NtpFromUnixMs(now + 3'600'000);  // an hour off: must never be believed
          auto bytes = EncodeSntpPacket(spoof);
          ::sendto(socket_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
          if (behaviour_ == SntpBehaviour::kSpoofedOnly) continue;
          break;
        }
        default: break;
      }
      auto bytes = EncodeSntpPacket(reply);
      std::size_t size = behaviour_ == SntpBehaviour::kShort ? 20 : bytes.size();
      ::sendto(socket_.get(), bytes.data(), size, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  SntpBehaviour behaviour_;
  int64_t offsetMs_;
  Socket socket_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

}  // namespace tralbex::testing
