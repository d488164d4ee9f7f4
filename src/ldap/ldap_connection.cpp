#include "ldap/ldap_connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "net/errors.h"
#include "net/socket_wait.h"

namespace tralbex {

namespace {

const std::vector<std::string> kNoUrls;

std::string LdapCodeNumber(int32_t code) { return "result " + std::to_string(code); }

}  // namespace

// --- notifications ----------------------------------------------------------------------------------

intptr_t EncodeLdapProcessed(bool ok, int operation) {
  return static_cast<intptr_t>(((ok ? 1 : 0) << 16) | (operation & 0xFFFF));
}

LdapProcessedNote DecodeLdapProcessed(uintptr_t wParam, intptr_t lParam) {
  return {static_cast<int>(wParam), ((lParam >> 16) & 1) != 0, static_cast<int>(lParam & 0xFFFF)};
}

intptr_t EncodeLdapFinished(bool ok, int kind) { return static_cast<intptr_t>(((ok ? 1 : 0) << 16) | (kind & 0xFFFF)); }

LdapFinishedNote DecodeLdapFinished(uintptr_t, intptr_t lParam) {
  return {((lParam >> 16) & 1) != 0, static_cast<int>(lParam & 0xFFFF)};
}

LdapResultNote DecodeLdapResult(uintptr_t wParam, intptr_t lParam) {
  LdapResultNote note;
  note.code = static_cast<int>(static_cast<uint32_t>(wParam));
  if (lParam) note.diagnostic = *reinterpret_cast<const std::string*>(lParam);
  return note;
}

LDAPConnection::LDAPConnection(PageWindow* window) : window_(window) {}

LDAPConnection::~LDAPConnection() = default;

intptr_t LDAPConnection::Notify(unsigned message, uintptr_t wParam, intptr_t lParam) {
  return window_ ? window_->Send(message, wParam, lParam) : 0;
}

const CMsgSearchResponse* LDAPConnection::Entry(int i) const {
  return i >= 0 && i < EntryCount() ? entries_[static_cast<std::size_t>(i)].get() : nullptr;
}

const CMsgBase* LDAPConnection::Reference(int i) const {
  return i >= 0 && i < ReferenceCount() ? references_[static_cast<std::size_t>(i)].get() : nullptr;
}

const std::vector<std::string>& LDAPConnection::ReferenceUrls(const CMsgBase* reference) {
  if (const auto* r = dynamic_cast<const CMsgSearchResponseReference*>(reference)) return r->Urls();
  if (const auto* r = dynamic_cast<const CMsgSearchResult*>(reference)) return r->Urls();
  return kNoUrls;
}

void LDAPConnection::KeepEntry(CMsgSearchResponse* entry) { entries_.emplace_back(entry); }

void LDAPConnection::KeepReference(CMsgBase* reference) { references_.emplace_back(reference); }

void LDAPConnection::NotifyResult(int32_t code, const std::string& diagnostic) {
  Notify(WM_LDAP_RESULT, static_cast<uintptr_t>(static_cast<uint32_t>(code)), reinterpret_cast<intptr_t>(&diagnostic));
}

void LDAPConnection::BindAnswered(int32_t code, const std::string& diagnostic) {
  bound_ = code == 0;
  lastBindResult_ = code;
  if (code == 0) return;
  if (code == kLdapResultProtocolError && bindVersion_ == 3) return;  // a version 2 bind follows
  NotifyResult(code, diagnostic);
}

void LDAPConnection::ServerDisconnects(int32_t code, const std::string& diagnostic) {
  std::string detail = diagnostic.empty() ? LdapCodeNumber(code) : diagnostic + " (" + LdapCodeNumber(code) + ")";
  Fail(LdapFailure::kDisconnected, std::move(detail));
}

int LDAPConnection::Fail(LdapFailure failure, std::string detail) {
  if (failure_ == LdapFailure::kNone) {
    failure_ = failure;
    failureDetail_ = std::move(detail);
  }
  return 0;
}

void LDAPConnection::ClearResults() {
  entries_.clear();
  references_.clear();
}

bool LDAPConnection::SendBytes(std::span<const uint8_t> bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    int n = SendWithTimeout(socket_, bytes.data() + sent, bytes.size() - sent, timeoutMs_);
    if (n <= 0) {
      if (n == 0) SetLastNetError(kErrConnAborted);  // the stream ended in the middle of the conversation
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool LDAPConnection::Fill(std::size_t need, unsigned timeoutMs) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  while (stream_.size() - readPos_ < need) {
    // Drop what was framed already before the buffer grows.
    if (readPos_ > 0) {
      stream_.erase(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(readPos_));
      readPos_ = 0;
    }
    // Wait in slices so that a stop request ends a silent server's wait at once.
    while (true) {
      if (Cancelled()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0) {
        SetLastNetError(kErrTimedOut);
        Fail(LdapFailure::kTimedOut);
        return false;
      }
      int rc = WaitReadable(socket_, static_cast<unsigned>(std::min<long long>(left, kLdapWaitSliceMs)));
      if (rc > 0) break;
      if (rc < 0 && GetLastNetError() != kErrTimedOut) {
        Fail(LdapFailure::kSocket);
        return false;
      }
    }
    const std::size_t have = stream_.size();
    const std::size_t want = std::max(kLdapReadChunk, need - have);
    stream_.resize(have + want);
    ssize_t n = ::recv(socket_, stream_.data() + have, want, 0);
    if (n < 0) {
      stream_.resize(have);
      FailFromErrno();
      Fail(LdapFailure::kSocket);
      return false;
    }
    stream_.resize(have + static_cast<std::size_t>(n));
    if (n == 0) {
      SetLastNetError(kErrConnAborted);  // the stream ended in the middle of the conversation
      Fail(LdapFailure::kClosed);
      return false;
    }
  }
  return true;
}

int LDAPConnection::Receive(int stopOperation, unsigned timeoutMs) {
  int result = 0;
  while (true) {
    // An LDAPMessage is a SEQUENCE: identifier 0x30, then a definite length.
    if (!Fill(2, timeoutMs)) return Cancelled() ? result : 0;
    const uint8_t* head = stream_.data() + readPos_;
    if (head[0] != kBerSequence) return Fail(LdapFailure::kMalformed, "not an LDAP message");
    std::size_t contentLength = 0;
    std::size_t headerLength = 2;
    if (head[1] & 0x80) {
      const std::size_t count = head[1] & 0x7F;
      // 0x80 (indefinite) and length fields wider than 32 bits cannot frame a message.
      if (count == 0) return Fail(LdapFailure::kMalformed, BerErrorText(BerError::kIndefiniteLength));
      if (count > kBerMaxLengthOctets) return Fail(LdapFailure::kMalformed, BerErrorText(BerError::kBadLength));
      if (!Fill(2 + count, timeoutMs)) return Cancelled() ? result : 0;
      head = stream_.data() + readPos_;
      for (std::size_t i = 0; i < count; ++i) contentLength = (contentLength << 8) | head[2 + i];
      headerLength += count;
    } else {
      contentLength = head[1];
    }
    if (contentLength > kLdapMaxMessage)
      return Fail(LdapFailure::kTooLarge, "message of " + std::to_string(contentLength) + " bytes");
    const std::size_t messageLength = headerLength + contentLength;
    if (searching_) {
      searchBytes_ += messageLength;
      if (searchBytes_ > kLdapMaxSearchBytes)
        return Fail(LdapFailure::kTooLarge, "over " + std::to_string(kLdapMaxSearchBytes) + " bytes in one search");
    }
    if (!Fill(messageLength, timeoutMs)) return Cancelled() ? result : 0;

    BerError why = BerError::kNone;
    std::unique_ptr<CMsgBase> message =
        DecodeMessage(std::span<const uint8_t>(stream_.data() + readPos_, messageLength), &why);
    readPos_ += messageLength;
    if (!message)
      return Fail(LdapFailure::kMalformed, why == BerError::kNone ? "unexpected element" : BerErrorText(why));

    // Past the entries the search asked for, the rest is not read: a server that never stops must
    // not grow the client.
    if (searching_ && message->Operation() == kOpSearchResultEntry && EntryCount() >= kLdapSizeLimit) {
      sizeLimitReached_ = true;
      return 1;
    }

    result = message->Process(*this) ? 1 : 0;
    const int operation = message->Operation();
    Notify(WM_TOOL_NOTIFY1, static_cast<uintptr_t>(EntryCount()), EncodeLdapProcessed(result != 0, operation));
    if (message->ReleaseFlag()) {
      message.reset();
    } else {
      (void)message.release();  // now owned by entries_ or references_
    }
    if (failure_ == LdapFailure::kDisconnected) return 0;
    if (operation == stopOperation || Cancelled()) return result;
  }
}

bool LDAPConnection::BindOnce(int32_t version, std::string_view name, std::string_view password) {
  bindVersion_ = version;
  lastBindResult_ = -1;
  CMsgBindRequest request(nextId_++, std::string(name), std::string(password), version);
  if (!request.Send(*this)) {
    Fail(LdapFailure::kSocket);
    return false;
  }
  return Receive(kOpBindResponse, timeoutMs_) != 0 && bound_;
}

bool LDAPConnection::Bind(std::string_view name, std::string_view password) {
  failure_ = LdapFailure::kNone;
  failureDetail_.clear();
  bool result = BindOnce(3, name, password);
  // A server that speaks only version 2 refuses the version 3 bind with protocolError.
  if (!result && lastBindResult_ == kLdapResultProtocolError && !Cancelled() && failure_ == LdapFailure::kNone)
    result = BindOnce(2, name, password);
  Notify(WM_TOOL_NOTIFY0, 0, EncodeLdapFinished(result, kLdapKindBind));
  return result;
}

bool LDAPConnection::Search(std::string_view value, std::string_view attribute, std::string_view op,
                            std::string_view base) {
  failure_ = LdapFailure::kNone;
  failureDetail_.clear();
  sizeLimitReached_ = false;
  searchBytes_ = 0;
  const int32_t searchId = nextId_++;
  CMsgSearchRequest request(searchId, std::string(value), std::string(attribute), op, std::string(base));
  request.sizeLimit = kLdapSizeLimit;
  ClearResults();
  bool result = false;
  if (!request.Send(*this)) {
    Fail(LdapFailure::kSocket);
  } else {
    searching_ = true;
    result = Receive(kOpSearchResultDone, timeoutMs_) != 0;
    searching_ = false;
    if (sizeLimitReached_ || failure_ == LdapFailure::kTooLarge) {
      // Tell the server to stop; the unbind that follows closes the conversation.
      CMsgAbandonRequest abandon(nextId_++, searchId);
      abandon.Send(*this);
    }
    if (sizeLimitReached_) NotifyResult(kLdapResultSizeLimit);
  }
  Notify(WM_TOOL_NOTIFY0, 0, EncodeLdapFinished(result, kLdapKindSearch));
  return result;
}

void LDAPConnection::Unbind() {
  CMsgUnbindRequest request(nextId_++);
  if (request.Send(*this)) bound_ = false;
  Notify(WM_TOOL_NOTIFY0, 0, EncodeLdapFinished(false, kLdapKindUnbind));
}

}  // namespace tralbex
