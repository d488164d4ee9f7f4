// Socket waits with time-outs. Each returns what the plain socket call returns, or -1 with the last
// error (GetLastNetError) set; a wait that timed out sets 10004.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

#include "net/errors.h"
#include "net/sinks.h"

namespace tralbex {

// Waits until fd is readable (at most ms), then receives once. 0 means the peer closed.
int RecvWithTimeout(int fd, void* buffer, std::size_t size, int flags, unsigned ms);

// Waits until fd is writable or has an exceptional condition (at most ms), then sends once.
int SendWithTimeout(int fd, const void* data, std::size_t length, unsigned ms);

// For a non-blocking connect in progress: 0 once it completed, -1 otherwise (refused, timed out ...).
int WaitConnected(int fd, unsigned ms);

// Like RecvWithTimeout for one datagram and its sender. On a time-out or failed wait *fromLength is 0.
int RecvFromWithTimeout(int fd, void* buffer, std::size_t size, int flags, sockaddr_in* from,
                        socklen_t* fromLength, unsigned ms);

// Waits in one-second slices, at most ms / 1000 of them and only while `stop` reads Running (0);
// receives one datagram as soon as a slice finds fd readable. Used where Stop must end a long wait
// within a second.
int RecvFromCancellable(int fd, void* buffer, std::size_t size, int flags, sockaddr_in* from,
                        socklen_t* fromLength, unsigned ms, const RunState& stop);

// Waits until fd is readable, at most ms; 1 readable, 0 timed out (last error 10004), -1 failed.
int WaitReadable(int fd, unsigned ms);

// Opens a TCP socket and connects it to `to` within ms. Returns the socket, or an invalid one with the
// last error set (10061 refused, 10004 timed out ...). The socket is left non-blocking when
// `keepNonBlocking` is true, else it is switched back to blocking.
int ConnectWithTimeout(const sockaddr_in& to, unsigned ms, bool keepNonBlocking = false);

// The connect every TCP tool uses: opens a socket and connects it to `to` within ms, waiting in
// slices of kConnectSliceMs so that `stop` (when given) ends the wait as soon as it leaves Running.
// Returns the owner of the connected socket, or an invalid one with the last error set (10061
// refused, 10004 timed out ...; untouched when the stop ended it). `socketCreated`, when given, tells
// whether the socket itself could be made, since that failure has a text of its own.
inline constexpr unsigned kConnectSliceMs = 200;
Socket ConnectCancellable(const sockaddr_in& to, unsigned ms, const RunState* stop = nullptr,
                          bool keepNonBlocking = false, bool* socketCreated = nullptr);

}  // namespace tralbex
