// A scripted TCP server on 127.0.0.1 for the directory tests: accepts one connection, reads the
// request line, then plays its script and closes (or keeps the connection open until it is stopped).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/errors.h"

namespace tralbex::testing {

struct ServerStep {
  std::string bytes;  // sent as one write
  int pauseMs = 0;    // waited before the write
};

class ScriptedServer {
 public:
  using Responder = std::function<std::vector<ServerStep>(const std::string& request)>;
  // `holdOpen`: after the script, keep the connection until Stop() instead of closing it.
  explicit ScriptedServer(std::vector<ServerStep> script, bool holdOpen = false)
      : ScriptedServer([script](const std::string&) { return script; }, holdOpen) {}
  // Answers each connection (served one after the other) with the script the responder gives for
  // its request line.
  // `address` and `port` (host order; 0 picks one) choose where it listens.
  explicit ScriptedServer(Responder responder, bool holdOpen = false, const char* address = "127.0.0.1",
                          uint16_t port = 0)
      : responder_(std::move(responder)), holdOpen_(holdOpen) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_.get(), 4) != 0)
      return;
    socklen_t len = sizeof a;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    Stop();
    if (thread_.joinable()) thread_.join();
  }
  uint16_t port() const { return port_; }
  void Stop() { stop_.store(true); }
  // The request lines received, one per connection.
  std::vector<std::string> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_.load() && std::chrono::steady_clock::now() < end) {
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void Pause(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_.load() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void Serve() {
    while (!stop_.load()) {
      if (!WaitReadable(listener_.get(), 30000)) return;
      Socket conn(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn) return;
      std::string request;
      char ch = 0;
      while (request.size() < 4096 && WaitReadable(conn.get(), 5000) && ::recv(conn.get(), &ch, 1, 0) == 1) {
        request += ch;
        if (ch == '\n') break;
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      for (const auto& step : responder_(request)) {
        Pause(step.pauseMs);
        if (stop_.load()) break;
        std::string_view rest = step.bytes;
        while (!rest.empty()) {
          ssize_t n = ::send(conn.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
          if (n <= 0) break;
          rest.remove_prefix(static_cast<std::size_t>(n));
        }
      }
      if (holdOpen_) Pause(60000);
    }
  }

  Responder responder_;
  bool holdOpen_;
  Socket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace tralbex::testing
