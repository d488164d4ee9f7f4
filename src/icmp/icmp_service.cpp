#include "icmp/icmp_service.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "icmp/icmp_status.h"
#include "net/byte_reader.h"
#include "net/shutdown.h"

namespace tralbex {

namespace {

using Clock = std::chrono::steady_clock;

// Room for one IP_RECVERR control message (sock_extended_err and the offender's sockaddr_in) and
// anything else the kernel may add.
constexpr std::size_t kControlBuffer = 512;
// Replies are read into a buffer this much larger than what we sent, so that a longer (foreign or
// malformed) datagram shows as a mismatch instead of being cut to look like ours.
constexpr std::size_t kReceiveSlack = 64;
// A long wait looks this often whether the program is ending.
constexpr long long kShutdownCheckMs = 250;
// How much of the quoted request an error-queue read keeps.
constexpr std::size_t kQuotedBuffer = 576;

// Errors that mean "this system does not offer the datagram service to us", as opposed to a socket
// error worth showing by number: EACCES/EPERM when ping_group_range leaves us out, the others on
// kernels built without it.
bool MeansServiceMissing(int err) {
  return err == EACCES || err == EPERM || err == EPROTONOSUPPORT || err == ESOCKTNOSUPPORT ||
         err == EAFNOSUPPORT;
}

// Sequence numbers only need to differ between requests that could be confused; each call has its
// own socket (and so its own identifier), a process-wide counter keeps even that apart.
std::atomic<uint16_t> gNextSequence{1};

uint64_t MicrosSince(Clock::time_point start) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  return us < 0 ? 0u : static_cast<uint64_t>(us);
}

// Both units of one measured round trip.
void SetRoundTrip(EchoReply& reply, uint64_t micros) {
  reply.rttMicros = micros;
  reply.rtt = static_cast<unsigned>(micros / 1000);
}

// Reads one entry of the error queue. Returns the error when it concerns our request.
std::optional<QueuedIcmpError> ReadQueuedError(int fd, uint16_t sequence) {
  uint8_t quoted[kQuotedBuffer];
  alignas(cmsghdr) uint8_t control[kControlBuffer];
  sockaddr_in peer{};
  iovec iov{quoted, sizeof quoted};
  msghdr msg{};
  msg.msg_name = &peer;
  msg.msg_namelen = sizeof peer;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = ::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
  if (n < 0) return std::nullopt;
  const std::size_t quotedLength = std::min(static_cast<std::size_t>(n), sizeof quoted);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
    const std::size_t dataLength = c->cmsg_len > CMSG_LEN(0) ? c->cmsg_len - CMSG_LEN(0) : 0;
    const std::size_t room = msg.msg_controllen - (reinterpret_cast<uint8_t*>(CMSG_DATA(c)) - control);
    std::span<const uint8_t> data(CMSG_DATA(c), std::min(dataLength, room));
    QueuedIcmpError error;
    if (ParseQueuedError(data, std::span<const uint8_t>(quoted, quotedLength), sequence, error)) return error;
  }
  return std::nullopt;
}

}  // namespace

bool IsOwnEchoReply(std::span<const uint8_t> packet, uint16_t sequence, std::span<const uint8_t> data) {
  ByteReader in(packet);
  uint8_t type = 0, code = 0;
  uint16_t checksum = 0, identifier = 0, seq = 0;
  if (!in.ReadU8(type) || !in.ReadU8(code) || !in.ReadU16(checksum) || !in.ReadU16(identifier) || !in.ReadU16(seq))
    return false;
  if (type != kIcmpEchoReply || seq != sequence) return false;
  std::span<const uint8_t> echoed = in.Rest();
  return echoed.size() == data.size() && std::equal(echoed.begin(), echoed.end(), data.begin());
}

bool ParseQueuedError(std::span<const uint8_t> cmsgData, std::span<const uint8_t> quoted, uint16_t sequence,
                      QueuedIcmpError& out) {
  sock_extended_err ee{};
  if (cmsgData.size() < sizeof ee) return false;
  std::memcpy(&ee, cmsgData.data(), sizeof ee);

  // The kernel hands back the start of the offending packet: our echo header. An error quoting
  // another sequence is not about this request.
  ByteReader q(quoted);
  uint8_t type = 0, code = 0;
  uint16_t checksum = 0, identifier = 0, seq = 0;
  if (q.ReadU8(type) && q.ReadU8(code) && q.ReadU16(checksum) && q.ReadU16(identifier) && q.ReadU16(seq)) {
    if (type != kIcmpEchoRequest || seq != sequence) return false;
  }

  uint32_t from = 0;
  // The offender (SO_EE_OFFENDER) follows the structure directly.
  if (cmsgData.size() >= sizeof ee + sizeof(sockaddr_in)) {
    sockaddr_in offender{};
    std::memcpy(&offender, cmsgData.data() + sizeof ee, sizeof offender);
    if (offender.sin_family == AF_INET) from = offender.sin_addr.s_addr;
  }

  switch (ee.ee_origin) {
    case SO_EE_ORIGIN_ICMP:
      out.status = IcmpStatusFromMessage(ee.ee_type, ee.ee_code);
      break;
    case SO_EE_ORIGIN_LOCAL:
      // Detected on this host before the packet left (a message too big for the path MTU, say).
      out.status = ee.ee_errno != 0 ? WsaFromErrno(static_cast<int>(ee.ee_errno)) : kErrHostUnreachable;
      break;
    default:
      return false;
  }
  out.from = from;
  return true;
}

bool IcmpServiceAvailable() {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  return s.valid();
}

std::string IcmpServiceAdvice(bool brief) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (s.valid()) return {};
  const bool forbidden = errno == EACCES || errno == EPERM;
  if (brief) {
    return forbidden ? "ICMP echo not allowed: widen net.ipv4.ping_group_range, or use RawSock=1 (CAP_NET_RAW)"
                     : "No ICMP datagram sockets here: use RawSock=1 (CAP_NET_RAW)";
  }
  if (forbidden) {
    return "The system does not allow unprivileged ICMP echo for this user: widen the group range with "
           "\"sysctl -w net.ipv4.ping_group_range='0 2147483647'\", or give the program CAP_NET_RAW and set "
           "RawSock=1 to use raw sockets.";
  }
  return "This system offers no ICMP datagram sockets: give the program CAP_NET_RAW and set RawSock=1 to use "
         "raw sockets.";
}

EchoReply IcmpServiceEcho(uint32_t targetNetworkOrder, std::span<const uint8_t> data, const EchoOptions& options,
                          unsigned timeoutMs, const RunState* stop) {
  IcmpEchoSocket socket;
  return socket.Echo(targetNetworkOrder, data, options, timeoutMs, stop);
}

bool IcmpEchoSocket::Open() {
  if (socket_) return true;
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (!s) {
    openStatus_ = MeansServiceMissing(errno) ? kIcmpServiceMissing : WsaFromErrno(errno);
    return false;
  }
  // Without IP_RECVERR the kernel reports ICMP errors only as a bare errno on the next call;
  // with it we get the type, code and the router that sent them.
  int on = 1;
  if (::setsockopt(s.get(), SOL_IP, IP_RECVERR, &on, sizeof on) != 0) {
    openStatus_ = WsaFromErrno(errno);
    return false;
  }
  // The reply's time to live comes with it as a control message; without it the TTL stays unknown.
  ::setsockopt(s.get(), SOL_IP, IP_RECVTTL, &on, sizeof on);
  socket_ = std::move(s);
  openStatus_ = 0;
  used_ = false;
  ttl_ = 0;
  tos_ = 0;
  ipOptions_.clear();
  return true;
}

bool IcmpEchoSocket::ApplyOptions(const EchoOptions& options, int& status) {
  const int fd = socket_.get();
  const int ttl = options.ttl > 0 ? options.ttl : 0;
  if (ttl != ttl_) {
    const int value = ttl > 0 ? ttl : -1;  // -1 puts the system's default back
    if (::setsockopt(fd, SOL_IP, IP_TTL, &value, sizeof value) != 0) {
      status = WsaFromErrno(errno);
      return false;
    }
    ttl_ = ttl;
  }
  // A TOS of 0 means "leave it": on a socket that carried another one, that is the default 0 again.
  if (options.tos != tos_) {
    if (::setsockopt(fd, SOL_IP, IP_TOS, &options.tos, sizeof options.tos) != 0) {
      status = WsaFromErrno(errno);
      return false;
    }
    tos_ = options.tos;
  }
  if (options.ipOptions != ipOptions_) {
    // An empty option list clears what an earlier echo set.
    if (::setsockopt(fd, SOL_IP, IP_OPTIONS, options.ipOptions.empty() ? nullptr : options.ipOptions.data(),
                     static_cast<socklen_t>(options.ipOptions.size())) != 0) {
      status = WsaFromErrno(errno);  // malformed options: EINVAL, 10022
      return false;
    }
    ipOptions_ = options.ipOptions;
  }
  return true;
}

void IcmpEchoSocket::DropStaleErrors() {
  // Errors about earlier echoes (late time-exceeded messages after a time-out, say) would otherwise
  // wait on the queue, and a pending socket error would fail the next send.
  uint8_t quoted[kQuotedBuffer];
  alignas(cmsghdr) uint8_t control[kControlBuffer];
  for (;;) {
    iovec iov{quoted, sizeof quoted};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(socket_.get(), &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) break;
  }
  // Cleared even when the queue was empty: the kernel queues an ICMP error (which wakes our wait) before
  // it sets the socket's pending error, so an echo that took its error off the queue at once can leave
  // that error pending behind it, and the next echo's send would fail with it ("return code 10065" on a
  // hop that answers).
  int pending = 0;
  socklen_t len = sizeof pending;
  ::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &pending, &len);
}

EchoReply IcmpEchoSocket::Echo(uint32_t targetNetworkOrder, std::span<const uint8_t> data,
                               const EchoOptions& options, unsigned timeoutMs, const RunState* stop) {
  EchoReply reply;
  if (!Open()) {
    reply.status = openStatus_;
    return reply;
  }
  const int fd = socket_.get();
  if (!ApplyOptions(options, reply.status)) return reply;
  if (used_) DropStaleErrors();
  used_ = true;

  const uint16_t sequence = gNextSequence.fetch_add(1, std::memory_order_relaxed);
  std::vector<uint8_t> request(kIcmpHeaderSize + data.size(), 0);
  request[0] = kIcmpEchoRequest;
  request[6] = static_cast<uint8_t>(sequence >> 8);  // identifier (bytes 4-5) and checksum: the kernel's
  request[7] = static_cast<uint8_t>(sequence);
  std::copy(data.begin(), data.end(), request.begin() + kIcmpHeaderSize);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = targetNetworkOrder;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  ssize_t sent = ::sendto(fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                          sizeof to);
  if (sent < 0) {
    const int sendError = errno;  // no route: ENETUNREACH; a neighbour that never answered: EHOSTUNREACH
    // An ICMP error may already sit on the queue; it says more than errno.
    if (auto queued = ReadQueuedError(fd, sequence)) {
      reply.status = queued->status;
      reply.from = queued->from;
      return reply;
    }
    reply.status = WsaFromErrno(sendError);
    return reply;
  }
  if (static_cast<std::size_t>(sent) != request.size()) return reply;  // 10065, as a short send leaves it

  std::vector<uint8_t> buffer(request.size() + kReceiveSlack);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kShutdownCheckMs)));
    if (rc < 0) {
      if (errno == EINTR) continue;
      reply.status = WsaFromErrno(errno);
      return reply;
    }
    if (rc == 0) {
      // The program ends, or the page's Stop (or its closing): no one waits for this answer any more.
      if (gShutdownEvent.Signalled() || (stop && stop->load() != Running)) {
        reply.status = kErrTimedOut;
        return reply;
      }
      if (left > kShutdownCheckMs) continue;
      reply.status = kIcmpTimedOut;
      return reply;
    }
    if (p.revents & POLLERR) {
      if (auto queued = ReadQueuedError(fd, sequence)) {
        reply.status = queued->status;
        reply.from = queued->from;
        SetRoundTrip(reply, MicrosSince(start));
        return reply;
      }
      // Not ours, or already gone: drop any bare error left behind and keep waiting.
      int pending = 0;
      socklen_t len = sizeof pending;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len);
    }
    if (p.revents & POLLIN) {
      sockaddr_in from{};
      alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int))];
      iovec iov{buffer.data(), buffer.size()};
      msghdr msg{};
      msg.msg_name = &from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_TRUNC);
      const uint64_t rtt = MicrosSince(start);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        // A pending ICMP error also shows as a failed receive; the queue explains it.
        if (auto queued = ReadQueuedError(fd, sequence)) {
          reply.status = queued->status;
          reply.from = queued->from;
          SetRoundTrip(reply, rtt);
          return reply;
        }
        continue;
      }
      // MSG_TRUNC gives the real length: a longer datagram is not our reply.
      if (static_cast<std::size_t>(n) <= buffer.size() &&
          IsOwnEchoReply(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(n)), sequence, data)) {
        reply.status = 0;
        reply.from = from.sin_addr.s_addr;
        SetRoundTrip(reply, rtt);
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
          if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int ttl = 0;
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            reply.ttl = ttl;
          }
        }
        return reply;
      }
    }
    if (p.revents & (POLLHUP | POLLNVAL)) {
      reply.status = kErrHostUnreachable;
      return reply;
    }
  }
}

}  // namespace tralbex
