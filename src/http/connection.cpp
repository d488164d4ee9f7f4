#include "http/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "net/resolve.h"
#include "net/socket_wait.h"
#include "net/texts.h"

namespace tralbex {

namespace {

using Clock = std::chrono::steady_clock;

bool Stopping(const RunState* stop) { return stop != nullptr && stop->load() != Running; }

// Waits for `events` in slices so a stop request is seen quickly: 1 ready, 0 timed out (last error
// kErrTimedOut), -1 failed, kHttpStopped.
int WaitFor(int fd, short events, unsigned ms, const RunState* stop) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    if (Stopping(stop)) return kHttpStopped;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      SetLastNetError(kErrTimedOut);
      return 0;
    }
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kHttpWaitSliceMs)));
    if (rc > 0) return 1;
    if (rc < 0 && errno != EINTR) return FailFromErrno();
  }
}

std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  if (e == 0) return {};
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  ERR_clear_error();
  return text;
}

std::string NameText(X509_NAME* name) {
  if (name == nullptr) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(n > 0 ? n : 0));
  BIO_free(bio);
  return text;
}

std::string TimeText(const ASN1_TIME* time) {
  if (time == nullptr) return {};
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  ASN1_TIME_print(bio, time);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(n > 0 ? n : 0));
  BIO_free(bio);
  return text;
}

}  // namespace

struct HttpConnection::TlsState {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  long verifyResult = X509_V_OK;
  ~TlsState() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
  }
};

HttpConnection::HttpConnection() = default;
HttpConnection::~HttpConnection() { Close(); }

bool HttpConnection::Tls() const { return tls_ && tls_->ssl; }

std::string HttpErrorText(int error) {
  if (error == kHttpStopped) return "Stopped";
  return ErrorText(error);
}

int HttpConnection::Connect(const sockaddr_in& to, unsigned ms, const RunState* stop) {
  Close();
  bool created = false;
  Socket s = ConnectCancellable(to, ms, stop, /*keepNonBlocking=*/true, &created);
  if (!s.valid()) return Stopping(stop) ? kHttpStopped : GetLastNetError();
  const int on = 1;
  ::setsockopt(s.get(), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
  ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  socket_ = std::move(s);
  return 0;
}

bool HttpConnection::StartTls(std::string_view host, const TlsOptions& options, unsigned ms, const RunState* stop,
                              std::string& error) {
  insecure_ = options.insecure;
  tls_ = std::make_unique<TlsState>();
  ERR_clear_error();
  tls_->ctx = SSL_CTX_new(TLS_client_method());
  if (tls_->ctx == nullptr) {
    error = "TLS could not be set up: " + OpenSslError();
    return false;
  }
  SSL_CTX_set_min_proto_version(tls_->ctx, TLS1_2_VERSION);
  // HTTP/1.0 ends a response by closing the connection; servers that skip close_notify are common.
  SSL_CTX_set_options(tls_->ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_default_verify_paths(tls_->ctx);
  if (!options.caFile.empty() && SSL_CTX_load_verify_locations(tls_->ctx, options.caFile.c_str(), nullptr) != 1) {
    ERR_clear_error();
    error = "The CA file \"" + options.caFile + "\" could not be read.";
    return false;
  }
  SSL_CTX_set_verify(tls_->ctx, options.insecure ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, nullptr);
  tls_->ssl = SSL_new(tls_->ctx);
  if (tls_->ssl == nullptr || SSL_set_fd(tls_->ssl, socket_.get()) != 1) {
    error = "TLS could not be set up: " + OpenSslError();
    return false;
  }
  const std::string name(host);
  uint32_t address = 0;
  if (ParseDottedAddress(name, address)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls_->ssl), name.c_str());
  } else {
    SSL_set_tlsext_host_name(tls_->ssl, name.c_str());
    SSL_set1_host(tls_->ssl, name.c_str());
  }

  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    int rc = SSL_connect(tls_->ssl);
    if (rc == 1) break;
    int why = SSL_get_error(tls_->ssl, rc);
    if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      int w = WaitFor(socket_.get(), why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                      static_cast<unsigned>(left > 0 ? left : 0), stop);
      if (w == 1) continue;
      error = w == kHttpStopped ? "Stopped" : "TLS handshake failed: " + ErrorText(GetLastNetError());
      return false;
    }
    tls_->verifyResult = SSL_get_verify_result(tls_->ssl);
    if (!options.insecure && tls_->verifyResult != X509_V_OK) {
      ERR_clear_error();
      error = std::string("certificate verify failed: ") + X509_verify_cert_error_string(tls_->verifyResult);
      return false;
    }
    std::string reason = OpenSslError();
    if (reason.empty()) reason = "the server closed the connection";
    error = "TLS handshake failed: " + reason;
    return false;
  }
  tls_->verifyResult = SSL_get_verify_result(tls_->ssl);
  return true;
}

std::vector<std::string> HttpConnection::TlsLines() const {
  std::vector<std::string> lines;
  if (!Tls()) return lines;
  SSL* ssl = tls_->ssl;
  lines.push_back(std::string("TLS: ") + SSL_get_version(ssl) + ", cipher " + SSL_get_cipher_name(ssl));
  if (X509* cert = SSL_get1_peer_certificate(ssl)) {
    lines.push_back("Certificate subject: " + NameText(X509_get_subject_name(cert)));
    lines.push_back("Certificate issuer: " + NameText(X509_get_issuer_name(cert)));
    lines.push_back("Certificate expires: " + TimeText(X509_get0_notAfter(cert)));
    X509_free(cert);
  }
  if (insecure_ && tls_->verifyResult != X509_V_OK) {
    lines.push_back(std::string("Certificate not verified (ignored): ") +
                    X509_verify_cert_error_string(tls_->verifyResult));
  }
  return lines;
}

int HttpConnection::Send(std::string_view data, unsigned ms, const RunState* stop) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  auto left = [&] {
    auto l = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<unsigned>(l > 0 ? l : 0);
  };
  while (!data.empty()) {
    if (Tls()) {
      std::size_t written = 0;
      if (SSL_write_ex(tls_->ssl, data.data(), data.size(), &written) == 1) {
        data.remove_prefix(written);
        continue;
      }
      int why = SSL_get_error(tls_->ssl, 0);
      if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return kErrConnAborted;
      }
      int w = WaitFor(socket_.get(), why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left(), stop);
      if (w == kHttpStopped) return kHttpStopped;
      if (w <= 0) return GetLastNetError();
      continue;
    }
    ssize_t n = ::send(socket_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return WsaFromErrno(errno);
    int w = WaitFor(socket_.get(), POLLOUT, left(), stop);
    if (w == kHttpStopped) return kHttpStopped;
    if (w <= 0) return GetLastNetError();
  }
  return 0;
}

long HttpConnection::Receive(char* buffer, std::size_t size, unsigned ms, const RunState* stop, int* error,
                             std::string* detail) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  auto fail = [error](int code) {
    if (error) *error = code;
    return -1L;
  };
  while (true) {
    if (Stopping(stop)) return fail(kHttpStopped);
    short wait = POLLIN;
    if (Tls()) {
      std::size_t got = 0;
      if (SSL_read_ex(tls_->ssl, buffer, size, &got) == 1) return static_cast<long>(got);
      int why = SSL_get_error(tls_->ssl, 0);
      if (why == SSL_ERROR_ZERO_RETURN) return 0;
      if (why == SSL_ERROR_WANT_WRITE) {
        wait = POLLOUT;
      } else if (why != SSL_ERROR_WANT_READ) {
        std::string reason = OpenSslError();
        if (why == SSL_ERROR_SYSCALL && reason.empty()) {
          int code = errno != 0 ? WsaFromErrno(errno) : kErrConnAborted;
          return fail(code);
        }
        if (detail) *detail = reason;
        return fail(kErrConnAborted);
      }
    } else {
      ssize_t n = ::recv(socket_.get(), buffer, size, 0);
      if (n >= 0) return static_cast<long>(n);
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return fail(WsaFromErrno(errno));
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    int w = WaitFor(socket_.get(), wait, static_cast<unsigned>(left > 0 ? left : 0), stop);
    if (w == kHttpStopped) return fail(kHttpStopped);
    if (w <= 0) return fail(GetLastNetError());
  }
}

void HttpConnection::Close() {
  if (tls_ && tls_->ssl && socket_.valid()) {
    SSL_set_quiet_shutdown(tls_->ssl, 1);  // no close_notify round trip: the close below is abortive
    SSL_shutdown(tls_->ssl);
  }
  tls_.reset();
  if (!socket_.valid()) return;
  const int fd = socket_.get();
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ::shutdown(fd, SHUT_WR);
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  socket_.Close();
}

}  // namespace tralbex
