// The program's one status vocabulary: Windows Sockets error numbers (10004 and up) and ICMP status
// numbers (11001 and up). errno is mapped once, at the socket call, and the number is carried from there.
#pragma once

namespace tralbex {

// The program's own code for a wait that timed out (its text is "Timed out").
inline constexpr int kErrTimedOut = 10004;
inline constexpr int kErrAccess = 10013;
inline constexpr int kErrTooManySockets = 10024;  // WSAEMFILE
inline constexpr int kErrMsgSize = 10040;         // WSAEMSGSIZE: a message too long for its buffer
inline constexpr int kErrConnAborted = 10053;     // WSAECONNABORTED
inline constexpr int kErrConnReset = 10054;       // WSAECONNRESET
inline constexpr int kErrNoBuffers = 10055;       // WSAENOBUFS
inline constexpr int kErrNameTooLong = 10063;     // WSAENAMETOOLONG
inline constexpr int kErrConnTimedOut = 10060;
inline constexpr int kErrConnRefused = 10061;
inline constexpr int kErrHostUnreachable = 10065;
inline constexpr int kErrHostNotFound = 11001;  // resolver: name not found
inline constexpr int kErrNoAddress = 11004;     // resolver: name without an address
inline constexpr int kIcmpTimedOut = 11010;
inline constexpr int kIcmpInvalidAddress = 11018;

// The calling thread's last error, as the sockets library keeps it.
int GetLastNetError();
void SetLastNetError(int code);

// Maps an errno value onto its Windows Sockets number (unknown values keep a generic 10000 + errno
// only when no better match exists; see the table in errors.cpp).
int WsaFromErrno(int err);

// Sets the last error from the current errno and returns -1, for `return FailFromErrno();`.
int FailFromErrno();

// The socket's pending error (SO_ERROR) as a Windows Sockets number, 0 when none.
int PendingSocketError(int fd);

// An owned socket descriptor, closed on every path.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : fd_(other.Release()) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.Release();
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace tralbex
