#include "scan/probes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "net/errors.h"
#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/text_ids.h"
#include "net/texts.h"
#include "net/timing.h"
#include "net/trace.h"

namespace tralbex {

namespace {

bool Stopping(const ProbeContext& c) { return c.stop && c.stop->load() != Running; }

void SetResult(ProbeContext& c, int code) {
  if (c.result) *c.result = code;
}
void SetElapsed(ProbeContext& c, unsigned ms) {
  if (c.elapsed) *c.elapsed = ms;
}

// printf into a std::string; the texts here are short.
template <typename... A>
std::string Format(const char* fmt, A... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// The four bytes of an address in network order, for "%u.%u.%u.%u".
struct Quad {
  unsigned a, b, c, d;
};
Quad Bytes(const sockaddr_in& s) {
  const uint32_t h = ntohl(s.sin_addr.s_addr);
  return {h >> 24, (h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF};
}

// Runs one timed wait in slices of kProbeStopSliceMs so that a stop request ends it early (kErrTimedOut).
// `once(ms)` is one wait returning 1 ready, 0 timed out (kErrTimedOut set), -1 failed.
template <typename Once>
int SlicedWait(const ProbeContext& c, unsigned ms, Once once) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
    if (left < 0) left = 0;
    const unsigned slice = static_cast<unsigned>(std::min<long long>(left, kProbeStopSliceMs));
    int rc = once(slice);
    if (rc != 0) return rc;
    if (left <= static_cast<long long>(slice) || Stopping(c)) {
      SetLastNetError(kErrTimedOut);
      return 0;
    }
  }
}

int WaitReadableStoppable(const ProbeContext& c, int fd, unsigned ms) {
  return SlicedWait(c, ms, [fd](unsigned slice) { return WaitReadable(fd, slice); });
}

// WaitConnected in slices: 0 connected, -1 with the error (kErrTimedOut for a time-out or a stop).
int WaitConnectedStoppable(const ProbeContext& c, int fd, unsigned ms) {
  int rc = SlicedWait(c, ms, [fd](unsigned slice) {
    if (WaitConnected(fd, slice) == 0) return 1;
    return GetLastNetError() == kErrTimedOut ? 0 : -1;
  });
  return rc == 1 ? 0 : -1;
}

// Receives once within ms (stoppable): bytes, 0 when the peer closed, -1 with the error.
int RecvStoppable(const ProbeContext& c, int fd, char* buffer, std::size_t size, unsigned ms) {
  int rc = WaitReadableStoppable(c, fd, ms);
  if (rc <= 0) return -1;
  ssize_t n = ::recv(fd, buffer, size, 0);
  if (n < 0) return FailFromErrno();
  return static_cast<int>(n);
}

bool SetNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// SO_OOBINLINE and TCP_NODELAY on, then non-blocking.
bool PrepareTcp(int fd) {
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one) != 0) return false;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) return false;
  return SetNonBlocking(fd, true);
}

// The first line of a text: cut at the first CR and at the first LF, at most kCaptureMax characters.
std::string FirstLine(std::string_view text) {
  std::size_t end = std::min({text.find('\r'), text.find('\n'), text.size(), kCaptureMax});
  return std::string(text.substr(0, end));
}

}  // namespace

// ---- ProbeUdp -------------------------------------------------------------------------------------------

int ProbeUdp(ProbeContext& context, uint16_t port, std::span<uint8_t> buffer, std::size_t& length,
             const UdpReplyCheck& accept) {
  const Quad t = Bytes(context.target);
  if (!Stopping(context)) {
    TraceLine(context.trace, Format(">>> CHECK UDP %u on %u.%u.%u.%u\r\n", unsigned{port}, t.a, t.b, t.c, t.d));
  }
  const std::size_t requestLength = std::min(length, buffer.size());
  int code = 0;
  int value = -1;
  {
    Socket sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) {
      length = 0;
      code = WsaFromErrno(errno);
    } else {
      context.target.sin_family = AF_INET;
      context.target.sin_port = htons(port);
      SetElapsed(context, 0);
      // The service's own port as the source, as old peers expect; any port towards ourselves, where
      // the service itself may hold it, and whenever it is taken.
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(INADDR_ANY);
      local.sin_port = IsLocalAddress(context.target.sin_addr.s_addr) ? 0 : htons(port);
      bool bound = ::bind(sock.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
      if (!bound && local.sin_port != 0) {
        local.sin_port = 0;
        bound = ::bind(sock.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
      }
      // Connected, the socket takes datagrams from the target's address and port only, and an ICMP
      // port unreachable comes back as a refused receive instead of a silent wait.
      const bool connected =
          bound && ::connect(sock.get(), reinterpret_cast<const sockaddr*>(&context.target), sizeof context.target) == 0;
      if (!connected) {
        length = 0;
        code = WsaFromErrno(errno);
      } else {
        const uint32_t sent = TickCount();
        ssize_t n = ::send(sock.get(), buffer.data(), requestLength, MSG_NOSIGNAL);
        if (n < 0) {
          length = 0;
          code = WsaFromErrno(errno);
        } else {
          const unsigned waitMs = std::max(context.timeout, kUdpMinWaitMs);
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
          while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now())
                            .count();
            int rc = WaitReadableStoppable(context, sock.get(), static_cast<unsigned>(std::max<long long>(left, 0)));
            if (rc <= 0) {
              length = 0;
              code = GetLastNetError();
              SetElapsed(context, 0);
              break;
            }
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t got = ::recvfrom(sock.get(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromLength);
            if (got < 0) {
              if (errno == EAGAIN || errno == EINTR) continue;
              length = 0;
              code = WsaFromErrno(errno);
              SetElapsed(context, 0);
              break;
            }
            const Quad f = Bytes(from);
            std::string line = Format("received %d bytes from %u.%u.%u.%u", static_cast<int>(got), f.a, f.b, f.c, f.d);
            if (from.sin_addr.s_addr != context.target.sin_addr.s_addr) {
              line += Format(" EXPECTED %u.%u.%u.%u", t.a, t.b, t.c, t.d);
            }
            const auto reply = std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(got));
            if (accept && !accept(reply)) {
              TraceLine(context.trace, line + " REFUSED\r\n");
              continue;
            }
            TraceLine(context.trace, line + "\r\n");
            value = (port == 53 && got == 0) ? kProbeEmptyDnsReply : 0;
            code = value;
            length = static_cast<std::size_t>(got);
            SetElapsed(context, TickCount() - sent);
            break;
          }
        }
      }
    }
  }  // the socket is closed here
  SetResult(context, code);
  TraceLine(context.trace, Format("<<< EXIT %d\r\n", code));
  return value;
}

// ---- ProbeTcpConnect ------------------------------------------------------------------------------------

int ProbeTcpConnect(ProbeContext& context, uint16_t port, int factor) {
  const Quad t = Bytes(context.target);
  const std::string opening = Format(">>> IPA CHECK TCP %u on %u.%u.%u.%u\r\n", unsigned{port}, t.a, t.b, t.c, t.d);
  if (Stopping(context)) return -1;
  TraceLine(context.trace, opening);
  context.target.sin_family = AF_INET;
  context.target.sin_port = htons(port);
  int value = -1;
  {
    Socket sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock) {
      TraceLine(context.trace, LoadText(text_id::kProbeNoSocket));
      return -1;
    }
    if (!PrepareTcp(sock.get())) {
      SetResult(context, WsaFromErrno(errno));
      TraceLine(context.trace, "<<< IPA ASYNC ");
    } else if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&context.target), sizeof context.target) == 0) {
      value = 0;
    } else if (errno != EINPROGRESS && errno != EWOULDBLOCK) {
      const int err = WsaFromErrno(errno);
      SetResult(context, err);
      TraceLine(context.trace, Format("connect1 failed (%d)\r\n", err));
    } else {
      const unsigned f = static_cast<unsigned>(std::max(factor, 1));
      if (WaitConnectedStoppable(context, sock.get(), f * context.timeout) == 0) {
        value = 0;
      } else {
        const int err = GetLastNetError();
        SetResult(context, err);
        TraceLine(context.trace, err == kErrTimedOut ? std::string("no response\r\n")
                                                     : Format("connect2 failed (%d)\r\n", err));
      }
    }
    SetNonBlocking(sock.get(), false);
  }  // an ordinary close
  if (!Stopping(context)) TraceLine(context.trace, Format("<<< IPA EXIT=%d\r\n", value));
  return value;
}

// ---- The Time protocol ----------------------------------------------------------------------------------

uint32_t Rfc868ToUnixSeconds(uint32_t secondsSince1900) { return secondsSince1900 - kRfc868Epoch1970; }

bool FormatTimeLine(int64_t unixSeconds, std::string& line) {
  const time_t when = static_cast<time_t>(unixSeconds);
  if (static_cast<int64_t>(when) != unixSeconds) return false;
  tm local{};
  if (localtime_r(&when, &local) == nullptr) return false;
  line = Format("%04d/%02d/%02d %02d:%02d:%02d\r\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return true;
}

// ---- ProbeTcpDialogue -----------------------------------------------------------------------------------

int ProbeTcpDialogue(ProbeContext& context, uint16_t port, unsigned timeoutMs, const DialogueScript& script,
                     std::string* capture) {
  const Quad t = Bytes(context.target);
  if (!Stopping(context)) {
    TraceLine(context.trace, Format(">>> COHS CHECK %u on %u.%u.%u.%u\r\n", unsigned{port}, t.a, t.b, t.c, t.d));
  }
  context.target.sin_family = AF_INET;
  context.target.sin_port = htons(port);

  Socket sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) {
    // The result code is left as it was; the exit line shows it.
    if (!Stopping(context)) TraceLine(context.trace, Format("<<< COHS EXIT=%d\r\n", context.result ? *context.result : -1));
    return -1;
  }
  const int fd = sock.get();
  if (!PrepareTcp(fd)) {
    if (!Stopping(context)) TraceLine(context.trace, "<<< COHS ASYNC EXIT=-1\r\n");
    SetResult(context, kProbeNoAsync);
    return -1;
  }

  int code = 0;
  int value = -1;
  SetElapsed(context, 0);
  const uint32_t started = TickCount();
  bool connected = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&context.target), sizeof context.target) == 0) {
    connected = true;
  } else if (errno != EINPROGRESS && errno != EWOULDBLOCK) {
    TraceLine(context.trace, Format("connect1 failed (%u)\r\n", static_cast<unsigned>(WsaFromErrno(errno))));
    code = kProbeNotConnected;
  } else if (WaitConnectedStoppable(context, fd, std::max(timeoutMs, kDialogueMinConnectMs)) != 0) {
    const int err = GetLastNetError();
    TraceLine(context.trace, Format("connect2 failed (%u)\r\n", static_cast<unsigned>(err)));
    // A reset here means the peer accepted and reset before we looked: the same answer as a reset
    // on the first read, whichever came first on a busy machine.
    code = err == kErrConnReset ? kErrConnReset : kProbeNotConnected;
  } else {
    connected = true;
  }

  if (connected) {
    TraceLine(context.trace, "connected\r\n");
    SetElapsed(context, TickCount() - started);
    code = 0;
    std::string received;
    auto noteReceived = [&](std::string text) {
      if (!Stopping(context)) TraceData(context.trace, text);
      if (capture) *capture = FirstLine(text);
      received = std::move(text);
    };
    char chunk[kDialogueReadSize];

    // The greeting.
    if (!script.expectOnConnect.empty()) {
      int n = RecvStoppable(context, fd, chunk, sizeof chunk, std::max(timeoutMs, kDialogueMinGreetingMs));
      if (n < 0) {
        code = GetLastNetError();
        TraceLine(context.trace, Format("failed to receive on connect (%u)\r\n", static_cast<unsigned>(code)));
      } else {
        std::string text(chunk, static_cast<std::size_t>(n));
        if (port == kTimePort && n > 3) {
          const auto* b = reinterpret_cast<const unsigned char*>(chunk);
          const uint32_t count = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
          context.TimeValue = Rfc868ToUnixSeconds(count);
          std::string line;
          if (FormatTimeLine(context.TimeValue, line)) text = std::move(line);
        }
        noteReceived(std::move(text));
        code = MatchExpectation(script.expectOnConnect, received) ? 0 : kProbeNotExpected;
      }
    }

    // The command and its answer.
    if (code == 0 && !script.send.empty() && !Stopping(context)) {
      const std::string bytes = ExpandSendText(script.send);
      TraceData(context.trace, bytes);
      if (SendWithTimeout(fd, bytes.data(), bytes.size(), timeoutMs + kDialogueSendSlackMs) < 0) {
        code = GetLastNetError();
        TraceLine(context.trace, Format("failed to send on connect (%u)\r\n", static_cast<unsigned>(code)));
      } else if (!script.expectAfterSend.empty() && !Stopping(context)) {
        bool met = false;
        bool failed = false;
        while (true) {
          int n = RecvStoppable(context, fd, chunk, sizeof chunk, timeoutMs + kDialogueSendSlackMs);
          if (n < 0) {
            code = GetLastNetError();
            TraceLine(context.trace, Format("failed to receive after command (%u)\r\n", static_cast<unsigned>(code)));
            failed = true;
            break;
          }
          if (n == 0) break;
          noteReceived(std::string(chunk, static_cast<std::size_t>(n)));
          met = MatchExpectation(script.expectAfterSend, received);
          if (met || Stopping(context)) break;
        }
        if (!failed) code = met ? 0 : kProbeNotExpected;
      }
    }

    // Leaving.
    if (code == 0 && !script.disconnect.empty() && !Stopping(context)) {
      const std::string bytes = ExpandSendText(script.disconnect);
      TraceData(context.trace, bytes);
      if (SendWithTimeout(fd, bytes.data(), bytes.size(), timeoutMs + kDialogueSendSlackMs) < 0) {
        code = GetLastNetError();
        TraceLine(context.trace, Format("failed to send disconnect (%u)\r\n", static_cast<unsigned>(code)));
      }
    }
    if (code == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      value = 0;
    }
  }
  SetResult(context, code);

  // An abortive close: the peer sees a reset at once instead of a lingering close.
  SetNonBlocking(fd, false);
  ::shutdown(fd, SHUT_WR);
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  sock.Close();
  if (!Stopping(context)) TraceLine(context.trace, Format("<<< COHS EXIT=%d\r\n", code));
  return value;
}

}  // namespace tralbex
