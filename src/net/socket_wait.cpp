#include "net/socket_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "net/errors.h"

namespace tralbex {

namespace {

// One poll for `events`; 1 ready (revents in *got), 0 timed out, -1 failed. Retries on EINTR with the
// time that remains.
int PollFor(int fd, short events, unsigned ms, short* got) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(ms);
  pollfd p{fd, events, 0};
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left < 0) left = 0;
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc > 0) {
      if (got) *got = p.revents;
      return 1;
    }
    if (rc == 0) return 0;
    if (errno != EINTR) return FailFromErrno();
  }
}

}  // namespace

int WaitReadable(int fd, unsigned ms) {
  short got = 0;
  int rc = PollFor(fd, POLLIN, ms, &got);
  if (rc == 0) SetLastNetError(kErrTimedOut);
  return rc;
}

int RecvWithTimeout(int fd, void* buffer, std::size_t size, int flags, unsigned ms) {
  int rc = WaitReadable(fd, ms);
  if (rc <= 0) return -1;
  ssize_t n = ::recv(fd, buffer, size, flags);
  if (n < 0) return FailFromErrno();
  return static_cast<int>(n);
}

int SendWithTimeout(int fd, const void* data, std::size_t length, unsigned ms) {
  short got = 0;
  int rc = PollFor(fd, POLLOUT | POLLPRI, ms, &got);
  if (rc == 0) {
    SetLastNetError(kErrTimedOut);
    return -1;
  }
  if (rc < 0) return -1;
  ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
  if (n < 0) return FailFromErrno();
  return static_cast<int>(n);
}

int WaitConnected(int fd, unsigned ms) {
  int err = 0;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    short got = 0;
    int rc = PollFor(fd, POLLOUT | POLLPRI, ms, &got);
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    if (rc > 0) {
      // On Linux a failed connect shows as POLLERR/POLLHUP; the pending error tells why.
      if (got & (POLLERR | POLLHUP | POLLPRI)) {
        int pending = PendingSocketError(fd);
        if (pending != 0 || (got & (POLLERR | POLLHUP))) {
          SetLastNetError(pending != 0 ? pending : kErrConnRefused);
          return -1;
        }
      }
      int pending = PendingSocketError(fd);
      if (pending != 0) {
        SetLastNetError(pending);
        return -1;
      }
      return 0;
    }
    if (rc == 0) {
      SetLastNetError(kErrTimedOut);
      return -1;
    }
    err = PendingSocketError(fd);
    if (err == 0) err = GetLastNetError();
    if (took > 10 || (err != 0 && err != kErrTimedOut)) {
      SetLastNetError(err);
      return -1;
    }
    sched_yield();
  }
  SetLastNetError(err);
  return -1;
}

int RecvFromWithTimeout(int fd, void* buffer, std::size_t size, int flags, sockaddr_in* from,
                        socklen_t* fromLength, unsigned ms) {
  int rc = WaitReadable(fd, ms);
  if (rc <= 0) {
    if (fromLength) *fromLength = 0;
    return -1;
  }
  ssize_t n = ::recvfrom(fd, buffer, size, flags, reinterpret_cast<sockaddr*>(from), fromLength);
  if (n < 0) return FailFromErrno();
  return static_cast<int>(n);
}

int RecvFromCancellable(int fd, void* buffer, std::size_t size, int flags, sockaddr_in* from,
                        socklen_t* fromLength, unsigned ms, const RunState& stop) {
  const unsigned slices = ms / 1000;
  int last = 0;
  for (unsigned i = 0; i < slices && stop.load() == Running; ++i) {
    last = WaitReadable(fd, 1000);
    if (last > 0) {
      ssize_t n = ::recvfrom(fd, buffer, size, flags, reinterpret_cast<sockaddr*>(from), fromLength);
      if (n < 0) return FailFromErrno();
      return static_cast<int>(n);
    }
    if (last < 0) break;
  }
  if (fromLength) *fromLength = 0;
  if (last < 0) return -1;
  SetLastNetError(kErrTimedOut);
  return -1;
}

int ConnectWithTimeout(const sockaddr_in& to, unsigned ms, bool keepNonBlocking) {
  return ConnectCancellable(to, ms, nullptr, keepNonBlocking).Release();
}

Socket ConnectCancellable(const sockaddr_in& to, unsigned ms, const RunState* stop, bool keepNonBlocking,
                          bool* socketCreated) {
  if (socketCreated) *socketCreated = false;
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) {
    FailFromErrno();
    return {};
  }
  if (socketCreated) *socketCreated = true;
  const int fd = socket.get();
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) {
      FailFromErrno();
      return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      if (stop && stop->load() != Running) return {};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        SetLastNetError(kErrTimedOut);
        return {};
      }
      const unsigned slice = stop ? static_cast<unsigned>(std::min<long long>(left, kConnectSliceMs))
                                  : static_cast<unsigned>(left);
      if (WaitConnected(fd, slice) == 0) break;
      if (GetLastNetError() != kErrTimedOut) return {};
    }
  }
  if (!keepNonBlocking) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return socket;
}

}  // namespace tralbex
