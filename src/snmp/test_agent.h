// A scripted SNMP agent on 127.0.0.1 for the engine and page tests: a sorted MIB of its own, answering
// Get, GetNext and GetBulk, with hooks to misbehave (stay silent, answer with a stale request-id first,
// send from another socket, repeat an identifier).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "snmp/codec.h"

namespace tralbex::testing_snmp {

using Bytes = std::vector<uint8_t>;

inline Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(content.size()));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(content.size() >> 8));
    out.push_back(static_cast<uint8_t>(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Int(uint32_t v, uint8_t tag = 0x02) {
  Bytes c;
  for (int shift = 24; shift > 0; shift -= 8)
    if (v >> shift || !c.empty()) c.push_back(static_cast<uint8_t>(v >> shift));
  c.push_back(static_cast<uint8_t>(v));
  if (c[0] & 0x80) c.insert(c.begin(), 0);
  return Tlv(tag, c);
}
inline Bytes Str(const std::string& s) { return Tlv(0x04, Bytes(s.begin(), s.end())); }
inline Bytes OidTlv(const std::string& dotted) {
  Bytes c;
  EncodeObjectId(dotted, c);
  return Tlv(0x06, c);
}

inline Bytes Message(int version, uint32_t requestId, uint32_t errorStatus,
                     const std::vector<std::pair<std::string, Bytes>>& bindings) {
  Bytes list;
  for (const auto& [oid, value] : bindings) list = Cat({list, Tlv(0x30, Cat({OidTlv(oid), value}))});
  return Tlv(0x30, Cat({Int(static_cast<uint32_t>(version)), Str("public"),
                        Tlv(0xA2, Cat({Int(requestId), Int(errorStatus), Int(0), Tlv(0x30, list)}))}));
}

class TestAgent {
 public:
  struct Oid {
    std::string text;
    bool operator<(const Oid& o) const { return CompareOids(text, o.text) < 0; }
  };
  std::map<Oid, Bytes> mib;
  std::atomic<bool> silent{false};
  std::atomic<bool> staleFirst{false};     // each reply is preceded by a copy with another request-id
  std::atomic<bool> staleOnly{false};      // ... and nothing else
  std::atomic<bool> strangerFirst{false};  // ... or by a copy sent from another socket
  std::atomic<bool> repeatAfter{false};    // GetNext past `repeatAt` answers `repeatAt` again
  std::string repeatAt;
  // GetNext and GetBulk from this identifier on answer genErr (set while the agent runs, so locked).
  void SetErrorFrom(std::string oid) {
    std::lock_guard lock(errorMutex_);
    errorFrom_ = std::move(oid);
  }
  std::atomic<int> requests{0};

  TestAgent() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    other_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TestAgent() {
    Stop();
    ::close(fd_);
    ::close(other_);
  }
  void Start() {
    thread_ = std::thread([this] { Loop(); });
  }
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint16_t Port() const { return port_; }

  void AddStandard() {
    mib[{"1.3.6.1.2.1.1.1.0"}] = Str("Test agent 1.0");
    mib[{"1.3.6.1.2.1.1.2.0"}] = OidTlv("1.3.6.1.4.1.8072.3.2.10");
    mib[{"1.3.6.1.2.1.1.3.0"}] = Int(4523, 0x43);
    mib[{"1.3.6.1.2.1.1.4.0"}] = Str("ops@example.org");
    mib[{"1.3.6.1.2.1.1.5.0"}] = Str("agent");
    mib[{"1.3.6.1.2.1.1.6.0"}] = Str("Rack 4");
    const char* names[] = {"lo", "eth0", "eth1"};
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      mib[{"1.3.6.1.2.1.2.2.1.1." + n}] = Int(static_cast<uint32_t>(i));
      mib[{"1.3.6.1.2.1.2.2.1.2." + n}] = Str(names[i - 1]);
      mib[{"1.3.6.1.2.1.2.2.1.10." + n}] = Int(1000u * static_cast<uint32_t>(i), 0x41);
    }
    mib[{"1.3.6.1.2.1.4.1.0"}] = Int(1);
  }

 private:
  void Loop() {
    std::vector<uint8_t> buffer(65536);
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      ++requests;
      if (silent) continue;
      SnmpReply request;
      std::string problem;
      if (!ParseSnmpReply(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(n)), request, problem) ||
          request.bindings.empty())
        continue;
      const Bytes reply = Answer(request);
      if (staleFirst || staleOnly) {
        const Bytes stale = AnswerWithId(request, request.requestId + 1);
        ::sendto(fd_, stale.data(), stale.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        if (staleOnly) continue;
      }
      if (strangerFirst) ::sendto(other_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  Bytes AnswerWithId(const SnmpReply& request, uint32_t id) {
    SnmpReply copy = request;
    copy.requestId = id;
    return Answer(copy);
  }
  Bytes Answer(const SnmpReply& request) {
    std::vector<std::pair<std::string, Bytes>> out;
    uint32_t status = 0;
    if (request.pdu == kPduGet) {
      for (const auto& b : request.bindings) {
        auto it = mib.find({b.oid});
        if (it == mib.end()) {
          status = kSnmpNoSuchName;
          out.push_back({b.oid, {0x05, 0x00}});
        } else {
          out.push_back({b.oid, it->second});
        }
      }
    } else if (const std::string errorFrom = ErrorFrom();
               !errorFrom.empty() && CompareOids(request.bindings[0].oid, errorFrom) >= 0) {
      for (const auto& b : request.bindings) out.push_back({b.oid, {0x05, 0x00}});
      status = 5;  // genErr
    } else {
      const bool bulk = request.pdu == kPduGetBulk;
      std::string from = request.bindings[0].oid;
      const uint32_t count = bulk ? request.errorIndex : 1;
      for (const auto& b : request.bindings) {
        from = b.oid;
        for (uint32_t k = 0; k < count; ++k) {
          if (repeatAfter && CompareOids(from, repeatAt) >= 0) {
            out.push_back({repeatAt, mib[{repeatAt}]});
            break;
          }
          auto it = mib.upper_bound({from});
          if (it == mib.end()) {
            if (request.version == 0) {
              status = kSnmpNoSuchName;
              out.push_back({from, {0x05, 0x00}});
            } else {
              out.push_back({from, {0x82, 0x00}});
            }
            break;
          }
          out.push_back({it->first.text, it->second});
          from = it->first.text;
        }
        if (!bulk) continue;
        break;
      }
    }
    return Message(request.version, request.requestId, status, out);
  }

  std::string ErrorFrom() {
    std::lock_guard lock(errorMutex_);
    return errorFrom_;
  }

  std::mutex errorMutex_;
  std::string errorFrom_;
  int fd_ = -1, other_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace tralbex::testing_snmp
