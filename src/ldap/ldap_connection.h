// LDAPConnection: sends the client's requests on an already connected TCP socket, frames the
// replies from the stream, decodes and processes them, and reports each one to the page.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ldap/ldap_message.h"
#include "net/sinks.h"

namespace tralbex {

// Notifications to the page (synchronous):
//   WM_TOOL_NOTIFY0  an operation finished: wParam 0, lParam (success << 16) | kind
//   WM_TOOL_NOTIFY1  a message was processed: wParam entry count, lParam (result << 16) | operation
//   WM_LDAP_RESULT   a reply carried a non-zero result code: wParam the code, lParam a pointer to
//                    the server's diagnostic message (a const std::string, valid during the call)
inline constexpr unsigned WM_LDAP_RESULT = WM_USER + 1031;
inline constexpr int kLdapKindBind = 1;
inline constexpr int kLdapKindSearch = 2;
inline constexpr int kLdapKindUnbind = 3;

// Every send and every wait for reply data gives up after this long.
inline constexpr unsigned kLdapTimeoutMs = 25000;
// Waits for data are cut into slices this long so that a stop request is seen promptly.
inline constexpr unsigned kLdapWaitSliceMs = 200;
// The receive buffer starts at this size; a longer message is read into a larger one ...
inline constexpr std::size_t kLdapReceiveBuffer = 4096;
// ... up to this bound. A longer message ends the receive loop as a failure.
inline constexpr std::size_t kLdapMaxMessage = 4 * 1024 * 1024;
// Octets asked for at once from the socket.
inline constexpr std::size_t kLdapReadChunk = 64 * 1024;
// Entries one search asks for. A server that sends more is not read further: the search is
// abandoned and ends as if the server had said "size limit exceeded".
inline constexpr int32_t kLdapSizeLimit = 100;
// Octets one search may bring in all; a search past this is abandoned as a failure.
inline constexpr std::size_t kLdapMaxSearchBytes = 8 * 1024 * 1024;
// The result codes the connection acts on.
inline constexpr int32_t kLdapResultProtocolError = 2;
inline constexpr int32_t kLdapResultSizeLimit = 4;

// Why the last operation failed, when it was not a result code of the server.
enum class LdapFailure {
  kNone,
  kTimedOut,      // no data within the time-out (last error kErrTimedOut)
  kClosed,        // the server closed the connection (kErrConnAborted)
  kSocket,        // a send or receive failed (last error set)
  kMalformed,     // the reply is not LDAP as it must be; FailureDetail() says how
  kTooLarge,      // one message past kLdapMaxMessage or a search past kLdapMaxSearchBytes
  kDisconnected,  // the server sent a notice of disconnection; FailureDetail() holds its message
};

// --- typed notifications (see above for when each is sent) ------------------------------
struct LdapProcessedNote {  // WM_TOOL_NOTIFY1
  int entries = 0;          // entries kept so far
  bool ok = false;          // the message was processed successfully
  int operation = kOpNone;
};
struct LdapFinishedNote {  // WM_TOOL_NOTIFY0
  bool ok = false;
  int kind = 0;  // kLdapKindBind, kLdapKindSearch, kLdapKindUnbind
};
struct LdapResultNote {  // WM_LDAP_RESULT
  int code = 0;
  std::string diagnostic;
};

intptr_t EncodeLdapProcessed(bool ok, int operation);
LdapProcessedNote DecodeLdapProcessed(uintptr_t wParam, intptr_t lParam);
intptr_t EncodeLdapFinished(bool ok, int kind);
LdapFinishedNote DecodeLdapFinished(uintptr_t wParam, intptr_t lParam);
// lParam points at the diagnostic, valid for the synchronous call only.
LdapResultNote DecodeLdapResult(uintptr_t wParam, intptr_t lParam);

class LDAPConnection {
 public:
  // `window` receives the notifications; it may be null (nothing is reported).
  explicit LDAPConnection(PageWindow* window);
  ~LDAPConnection();
  LDAPConnection(const LDAPConnection&) = delete;
  LDAPConnection& operator=(const LDAPConnection&) = delete;

  // The connected socket; the connection never opens or closes it.
  void SetSocket(int fd) { socket_ = fd; }
  int Socket() const { return socket_; }
  // The receive loop and the waits go on only while this reads 0 (Running). By default it refers
  // to a flag of the connection's own that stays 0; the page points it at its RunState.
  void SetCancelFlag(const std::atomic<int>* flag) { cancel_ = flag ? flag : &ownCancel_; }
  // How long each send and each wait for reply data may take (kLdapTimeoutMs unless changed).
  void SetTimeout(unsigned ms) { timeoutMs_ = ms; }

  // Anonymous simple bind as LDAP version 3; when the server answers that with protocolError (it
  // speaks only version 2), once more as version 2 on the same connection. True when the server
  // accepted one of them.
  bool Bind(std::string_view name, std::string_view password);
  // The version of the last bind sent (3, or 2 after the fallback).
  int32_t BindVersion() const { return bindVersion_; }
  // One search; the kept entries and references of the last search are released first. True when
  // the request went out and the replies up to SearchResultDone were processed successfully, or when
  // the server sent more than kLdapSizeLimit entries (then the search is abandoned, result 4 shown).
  bool Search(std::string_view value, std::string_view attribute, std::string_view op, std::string_view base);
  // Sends the UnbindRequest; no reply is awaited.
  void Unbind();
  // Reads and processes messages until one of operation `stopOperation` was handled or a stop was
  // requested. Returns the processing result of the last message handled, or 0 when a read failed,
  // timed out (last error kErrTimedOut), the stream was not an LDAPMessage, or a message did not decode.
  int Receive(int stopOperation, unsigned timeoutMs);
  // Releases every kept entry and reference.
  void ClearResults();

  bool Bound() const { return bound_; }
  LdapFailure Failure() const { return failure_; }
  const std::string& FailureDetail() const { return failureDetail_; }
  bool SizeLimitReached() const { return sizeLimitReached_; }
  int EntryCount() const { return static_cast<int>(entries_.size()); }
  // The i-th entry (from 0) or nullptr.
  const CMsgSearchResponse* Entry(int i) const;
  int ReferenceCount() const { return static_cast<int>(references_.size()); }
  // CMsgSearchResponseReference or a CMsgSearchResult with result 9.
  const CMsgBase* Reference(int i) const;
  // The URLs of a kept reference (empty for nullptr).
  static const std::vector<std::string>& ReferenceUrls(const CMsgBase* reference);
  int32_t NextMessageId() const { return nextId_; }

  // --- used by the messages while they are processed -----------------------------------------------
  // Sends every byte with timed sends; false (last error set) when a send failed or timed out.
  bool SendBytes(std::span<const uint8_t> bytes);
  void SetBound(bool bound) { bound_ = bound; }
  // The BindResponse: sets the bound flag and shows a non-zero code, except the protocolError
  // that answers a version 3 bind (the version 2 bind follows).
  void BindAnswered(int32_t code, const std::string& diagnostic);
  // A notice of disconnection: the server is closing the connection; the receive loop ends.
  void ServerDisconnects(int32_t code, const std::string& diagnostic);
  // Takes ownership of a received message that cleared its release flag.
  void KeepEntry(CMsgSearchResponse* entry);
  void KeepReference(CMsgBase* reference);
  // Shows a non-zero result code and the server's diagnostic through the page (WM_LDAP_RESULT).
  void NotifyResult(int32_t code, const std::string& diagnostic = {});

 private:
  bool Cancelled() const { return cancel_->load() != Running; }
  intptr_t Notify(unsigned message, uintptr_t wParam, intptr_t lParam);
  // Makes at least `need` unread octets available in the stream buffer. False on a failed read,
  // a closed stream or a time-out (last error set), or a stop request while waiting.
  bool Fill(std::size_t need, unsigned timeoutMs);
  // Records why the receive loop ends; returns 0 for `return Fail(...)`.
  int Fail(LdapFailure failure, std::string detail = {});
  bool BindOnce(int32_t version, std::string_view name, std::string_view password);

  PageWindow* window_;
  int32_t nextId_ = 1;
  unsigned timeoutMs_ = kLdapTimeoutMs;
  bool bound_ = false;
  int32_t bindVersion_ = 3;
  int32_t lastBindResult_ = -1;
  int socket_ = -1;
  LdapFailure failure_ = LdapFailure::kNone;
  std::string failureDetail_;
  bool sizeLimitReached_ = false;
  bool searching_ = false;       // a search's replies are being read: entries count against the limit
  std::size_t searchBytes_ = 0;  // octets framed since the search went out
  std::vector<std::unique_ptr<CMsgSearchResponse>> entries_;
  std::vector<std::unique_ptr<CMsgBase>> references_;
  std::atomic<int> ownCancel_{0};
  const std::atomic<int>* cancel_ = &ownCancel_;
  // Octets read from the stream and not yet framed: [readPos_, data_.size()).
  std::vector<uint8_t> stream_;
  std::size_t readPos_ = 0;
};

}  // namespace tralbex
