// The HTML tool's connection: a TCP connection with a bounded, cancellable connect, timed sends and
// receives that notice Stop within a fraction of a second, the abortive close of the service probes,
// and, for https, TLS over it (OpenSSL: SNI, verification against the system's trust store through
// OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR apply, TLS 1.2 at least).
#pragma once

#include <netinet/in.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "net/errors.h"
#include "net/sinks.h"

namespace tralbex {

// Waits are cut into slices of this many ms, so a stop request is noticed that fast.
inline constexpr unsigned kHttpWaitSliceMs = 200;
// The result of an operation that ended because the page asked to stop.
inline constexpr int kHttpStopped = -2;

struct TlsOptions {
  bool insecure = false;  // "Ignore certificate errors": the handshake goes on whatever the certificate
  std::string caFile;     // a PEM file of further trusted certificates (empty: the system's only)
};

class HttpConnection {
 public:
  HttpConnection();
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Connects to `to` within ms through the shared cancellable connect (ConnectCancellable), then sets
  // SO_OOBINLINE and TCP_NODELAY; the socket stays non-blocking. Returns 0, a Windows Sockets error
  // number (kErrConnRefused, kErrTimedOut ...) or kHttpStopped.
  int Connect(const sockaddr_in& to, unsigned ms, const RunState* stop);

  // Runs the TLS handshake with `host` (SNI and the name check for a name, the address check for a
  // dotted address) within ms. False with one line in `error`: "certificate verify failed: REASON"
  // when the certificate did not verify (and options.insecure is false), otherwise why the handshake
  // failed ("Stopped" after a stop request).
  bool StartTls(std::string_view host, const TlsOptions& options, unsigned ms, const RunState* stop,
                std::string& error);
  bool Tls() const;
  // After StartTls: the negotiated protocol and cipher, the certificate's subject, issuer and expiry,
  // and with insecure options a line saying why the certificate would have been refused.
  std::vector<std::string> TlsLines() const;

  // Sends all of `data` within ms. 0, an error number or kHttpStopped.
  int Send(std::string_view data, unsigned ms, const RunState* stop);

  // Receives at most size bytes, waiting at most ms for the first. Returns the count, 0 when the peer
  // closed, -1 on failure with *error set (an error number, kErrTimedOut or kHttpStopped) and, for TLS
  // failures, a reason in *detail.
  long Receive(char* buffer, std::size_t size, unsigned ms, const RunState* stop, int* error, std::string* detail);

  // Closes as the service probes do: blocking mode, sending shut down, linger on with zero time-out.
  void Close();

 private:
  struct TlsState;
  Socket socket_;
  std::unique_ptr<TlsState> tls_;
  bool insecure_ = false;
};

// The error text of a result of the calls above ("Stopped" for kHttpStopped).
std::string HttpErrorText(int error);

}  // namespace tralbex
