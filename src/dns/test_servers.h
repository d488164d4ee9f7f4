// Small servers on 127.0.0.1 for the engine tests: a TCP server that plays a scripted transfer and a
// UDP server that answers queries with crafted replies.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dns/codec.h"
#include "net/sinks.h"

namespace tralbex {

// A TCP server on 127.0.0.1 that answers the SOA query with `soaReply` and the transfer query with the
// bytes of `stream` (already framed), then closes or keeps the connection open.
class ScriptedServer {
 public:
  ScriptedServer(std::vector<uint8_t> soaReply, std::vector<uint8_t> stream, bool closeAfter = true) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    ::listen(listener_, 1);
    thread_ = std::thread([this, soaReply = std::move(soaReply), stream = std::move(stream), closeAfter] {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      std::vector<uint8_t> query(1024);
      if (dns_recv_tcp(fd, query, 2000) > 0) {
        soaQueryType = DnsGet16(query, 12 + 11);
        dns_send_tcp(fd, soaReply);
        if (!soaReply.empty() && (soaReply[3] & 0xF) == 0 && dns_recv_tcp(fd, query, 2000) > 0) {
          axfrQueryType = DnsGet16(query, 12 + 11);
          ::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL);
        }
      }
      if (!closeAfter) {
        char c;
        ::recv(fd, &c, 1, 0);  // until the client goes
      }
      ::close(fd);
    });
  }
  ~ScriptedServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  uint16_t port = 0;
  uint16_t soaQueryType = 0;
  uint16_t axfrQueryType = 0;

 private:
  int listener_ = -1;
  std::thread thread_;
};


// An output window that keeps everything (no 28,000-character trimming), for listings of many lines.
class KeepAllOutput final : public OutputWindow {
 public:
  void Insert(std::string_view piece, std::size_t) override { text_.append(piece); }
  void SetText(std::string_view text) override { text_.assign(text); }
  std::string Text() const override { return text_; }
  std::size_t Length() const override { return 0; }
  bool Alive() const override { return true; }

 private:
  std::string text_;
};

// A UDP server that hands each of the first `count` queries to `answer`, which sends what it likes
// through the socket.
class UdpResponder {
 public:
  using Answer = std::function<void(int fd, const std::vector<uint8_t>& query, const sockaddr_in& from)>;
  explicit UdpResponder(Answer answer, int count = 1) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread_ = std::thread([this, count] {
      for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> query(512);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = ::recvfrom(fd_, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0) return;
        query.resize(static_cast<std::size_t>(n));
        lastQuery = query;
        queries.push_back(query);
        lastFrom = from;
        if (answer_) answer_(fd_, query, from);
      }
    });
  }
  ~UdpResponder() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  uint16_t port = 0;
  std::vector<uint8_t> lastQuery;
  std::vector<std::vector<uint8_t>> queries;  // every query, in order (read after the run)
  sockaddr_in lastFrom{};

 private:
  int fd_ = -1;
  Answer answer_;
  std::thread thread_;
};

}  // namespace tralbex
