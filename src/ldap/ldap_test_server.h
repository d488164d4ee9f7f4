// A scripted LDAP peer on 127.0.0.1 for the engine tests: it accepts one connection and runs a
// script on it in its own thread, and builds the replies a directory sends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "net/errors.h"

namespace tralbex::testing_ldap {

using Bytes = std::vector<uint8_t>;

inline Bytes Header(uint8_t tag, std::size_t length) {
  return {tag, 0x84, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
}
inline Bytes Cons(uint8_t tag, const Bytes& content) {
  Bytes out = Header(tag, content.size());
  for (auto byte : content) out.push_back(static_cast<uint8_t>(byte));
  return out;
}
inline Bytes Str(std::string_view text, uint8_t tag = 0x04) {
  Bytes out = {tag};
  if (text.size() < 128) {
    out.push_back(uint8_t(text.size()));
  } else {
    Bytes h = Header(0, text.size());
    for (std::size_t i = 1; i < h.size(); ++i) out.push_back(h[i]);
  }
  for (auto byte : text) out.push_back(static_cast<uint8_t>(byte));
  return out;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) for (auto byte : p) out.push_back(static_cast<uint8_t>(byte));
  return out;
}
inline Bytes Message(int id, const Bytes& op) { return Cons(0x30, Cat({{0x02, 0x01, uint8_t(id)}, op})); }
inline Bytes Result(int id, int operation, int code, std::string_view text = "") {
  return Message(id, Cons(uint8_t(0x60 + operation), Cat({{0x0A, 0x01, uint8_t(code)}, Str(""), Str(text)})));
}
inline Bytes BindOk(int id = 1) { return Result(id, 1, 0); }
inline Bytes Done(int id = 2, int code = 0, std::string_view text = "") { return Result(id, 5, code, text); }
using Attrs = std::vector<std::pair<std::string, std::vector<std::string>>>;
inline Bytes Entry(int id, std::string_view dn, const Attrs& attrs) {
  Bytes list;
  for (const auto& [type, values] : attrs) {
    Bytes vals;
    for (const auto& v : values) vals = Cat({vals, Str(v)});
    list = Cat({list, Cons(0x30, Cat({Str(type), Cons(0x31, vals)}))});
  }
  return Message(id, Cons(0x64, Cat({Str(dn), Cons(0x30, list)})));
}
inline Bytes Reference(int id, std::string_view url) { return Message(id, Cons(0x73, Str(url))); }

class ScriptedServer {
 public:
  // The script gets the accepted socket; what it returns is ignored.
  explicit ScriptedServer(std::function<void(int)> script) {
    listen_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_.get(), 4);
    socklen_t len = sizeof a;
    ::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
      pollfd p{listen_.get(), POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      Socket peer(::accept(listen_.get(), nullptr, nullptr));
      if (peer) script(peer.get());
    });
  }
  ~ScriptedServer() { Join(); }
  // Waits until the script has run.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  unsigned short Port() const { return port_; }
  sockaddr_in Address() const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    return a;
  }

  // Reads one whole LDAPMessage (short or long length form); empty when the stream ends.
  static Bytes ReadMessage(int fd, int timeoutMs = 5000) {
    Bytes out;
    auto readN = [&](std::size_t n) {
      while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        uint8_t buf[4096];
        ssize_t got = ::recv(fd, buf, std::min(n, sizeof buf), 0);
        if (got <= 0) return false;
        out.insert(out.end(), buf, buf + got);
        n -= static_cast<std::size_t>(got);
      }
      return true;
    };
    if (!readN(2)) return {};
    std::size_t length = out[1];
    if (out[1] & 0x80) {
      const std::size_t count = out[1] & 0x7F;
      if (!readN(count)) return {};
      length = 0;
      for (std::size_t i = 0; i < count; ++i) length = (length << 8) | out[2 + i];
    }
    if (!readN(length)) return {};
    return out;
  }
  static void Write(int fd, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

 private:
  Socket listen_;
  unsigned short port_ = 0;
  std::thread thread_;
};

}  // namespace tralbex::testing_ldap
