// The LDAP message classes: what each one writes, what it keeps while decoding, what it does once
// received. Positions while decoding are (depth, index) of the decoder walk: the envelope is at
// depth 1, the message ID and the operation at depth 2, the operation's members at depth 3.
#include "ldap/ldap_message.h"

#include "ldap/ldap_connection.h"
#include "net/string_util.h"

namespace tralbex {

namespace {

// Result codes the client acts on (RFC 1777 LDAPResult).
constexpr int32_t kResultSuccess = 0;
constexpr int32_t kResultSizeLimitExceeded = 4;
constexpr int32_t kResultPartialResults = 9;
constexpr int32_t kResultReferral = 10;
constexpr uint8_t kReferralField = 0xA3;  // [3] Referral of an LDAPResult
constexpr uint8_t kExtendedResponse = 0x78;  // [APPLICATION 24]
constexpr uint8_t kResponseName = 0x8A;      // [10] responseName of an ExtendedResponse
constexpr int32_t kResultUnavailable = 52;

constexpr uint8_t kApplicationPrimitive = 0x40;
constexpr uint8_t kApplicationConstructed = 0x60;
constexpr uint8_t kContextPrimitive0 = 0x80;
constexpr uint8_t kContextPrimitive1 = 0x81;
constexpr uint8_t kFilterEquality = 0xA3;
constexpr uint8_t kFilterSubstrings = 0xA4;
constexpr uint8_t kFilterApproximate = 0xA8;

// An LDAP version 2 server cannot send SearchResultReference; it ends the search with result 9 and
// lists the URLs in the error text after a "Referral:" line, one per line.
void AddReferralLines(std::string_view text, std::vector<std::string>& urls) {
  constexpr std::string_view kPrefix = "Referral:";
  if (!StartsWithNoCase(text, kPrefix)) return;
  text.remove_prefix(kPrefix.size());
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end), " \r\t");
    if (!line.empty()) urls.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

// --- CMsgBase: sending, processing, replying ------------------------------------------------------

bool CMsgBase::Send(LDAPConnection& connection) {
  if (!Encode()) return false;
  return connection.SendBytes(Encoded());
}

bool CMsgBase::SendOther(LDAPConnection& connection, CMsgBase& message) {
  if (!message.Encode()) return false;
  return connection.SendBytes(message.Encoded());
}

bool CMsgBase::Reply(LDAPConnection& connection) {
  std::unique_ptr<CMsgBase> reply = CreateReply(*this);
  if (!reply) return false;
  return SendOther(connection, *reply);
}

bool CMsgBase::Process(LDAPConnection& connection) {
  // Operation 20 (an unsolicited notice of a later protocol version, or a tag beyond the table)
  // has no reply kind; it is taken as read.
  if (operation_ == kOpNone) return true;
  resultCode_ = kResultUnavailable;
  errorText_ = "Function not implemented";
  return Reply(connection);
}

bool CMsgBase::Encode() {
  Reset();
  if (operation_ == kOpNone) return false;
  if (!BeginConstructed(kBerSequence)) return false;
  if (!VisitInteger(messageId_, false, 0, 0)) return false;
  return EncodeBody();
}

bool CMsgBase::EncodeBody() { return EndConstructed(); }

// --- CMsgResponse ------------------------------------------------------------------------------------

bool CMsgResponse::EncodeBody() {
  return BeginConstructed(static_cast<uint8_t>(kApplicationConstructed + operation_)) &&
         VisitEnumerated(resultCode_, false, 0, 0) && VisitOctetString(matchedDn_, false, 0, 0) &&
         VisitOctetString(errorText_, false, 0, 0) && EndConstructed() && EndConstructed();
}

// --- BindRequest ------------------------------------------------------------------------------------

CMsgBindRequest::CMsgBindRequest(int32_t id, std::string bindName, std::string bindPassword, int32_t protocolVersion)
    : CMsgBase(kOpBindRequest), version(protocolVersion), name(std::move(bindName)), password(std::move(bindPassword)) {
  messageId_ = id;
}

bool CMsgBindRequest::EncodeBody() {
  // The simple credentials go out empty: the client only binds anonymously, whatever the field holds.
  return BeginConstructed(kApplicationConstructed + kOpBindRequest) && VisitInteger(version, false, 0, 0) &&
         VisitOctetString(name, false, 0, 0) && VisitPrimitive(kContextPrimitive0, {}, false, 0, 0) &&
         EndConstructed() && EndConstructed();
}

// --- BindResponse -----------------------------------------------------------------------------------

bool CMsgBindResponse::VisitEnumerated(int32_t value, bool context, int index, int depth) {
  if (!Decoding()) return CMsgBase::VisitEnumerated(value, context, index, depth);
  if (depth == 3 && index == 1) resultCode_ = value;
  return true;
}

bool CMsgBindResponse::VisitOctetString(std::string_view text, bool context, int index, int depth) {
  if (!Decoding()) return CMsgBase::VisitOctetString(text, context, index, depth);
  if (depth == 3 && index == 2) matchedDn_ = std::string(text);
  if (depth == 3 && index == 3) errorText_ = std::string(text);
  return true;
}

bool CMsgBindResponse::Process(LDAPConnection& connection) {
  connection.BindAnswered(resultCode_, errorText_);
  return true;
}

// --- UnbindRequest ----------------------------------------------------------------------------------

bool CMsgUnbindRequest::EncodeBody() {
  // UnbindRequest is [APPLICATION 2] NULL: a primitive identifier, written with the fixed header.
  return BeginConstructed(kApplicationPrimitive + kOpUnbindRequest) && EndConstructed() && EndConstructed();
}

// --- SearchRequest ----------------------------------------------------------------------------------

CMsgSearchRequest::CMsgSearchRequest(int32_t id, std::string searchValue, std::string searchAttribute,
                                     std::string_view op, std::string searchBase)
    : CMsgBase(kOpSearchRequest),
      base(std::move(searchBase)),
      attribute(std::move(searchAttribute)),
      value(std::move(searchValue)) {
  messageId_ = id;
  if (EqualsNoCase(op, "is")) {
    equality = true;
  } else if (EqualsNoCase(op, "is like")) {
    approximate = true;
  }
  scope = 2;         // whole subtree
  derefAliases = 0;  // never
  sizeLimit = 100;
  timeLimit = 60;
  typesOnly = false;
}

bool CMsgSearchRequest::EncodeBody() {
  if (!BeginConstructed(kApplicationConstructed + kOpSearchRequest)) return false;
  if (!VisitOctetString(base, false, 0, 0) || !VisitEnumerated(scope, false, 0, 0) ||
      !VisitEnumerated(derefAliases, false, 0, 0) || !VisitInteger(sizeLimit, false, 0, 0) ||
      !VisitInteger(timeLimit, false, 0, 0) || !VisitBoolean(typesOnly ? 1 : 0, false, 0, 0))
    return false;
  if (equality || approximate) {
    if (!BeginConstructed(equality ? kFilterEquality : kFilterApproximate) ||
        !VisitOctetString(attribute, false, 0, 0) || !VisitOctetString(value, false, 0, 0) || !EndConstructed())
      return false;
  } else {
    const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
    if (!BeginConstructed(kFilterSubstrings) || !VisitOctetString(attribute, false, 0, 0) ||
        !BeginConstructed(kBerSequence) || !VisitPrimitive(kContextPrimitive1, {bytes, value.size()}, false, 0, 0) ||
        !EndConstructed() || !EndConstructed())
      return false;
  }
  if (!BeginConstructed(kBerSequence)) return false;
  for (const char* name : kSearchAttributes)
    if (!VisitOctetString(name, false, 0, 0)) return false;
  return EndConstructed() && EndConstructed() && EndConstructed();
}

// --- SearchResultEntry ------------------------------------------------------------------------------

bool CMsgSearchResponse::VisitSequence(std::span<const uint8_t> content, bool stopAtOp, int index, int depth) {
  if (!Decoding()) return CMsgBase::VisitSequence(content, stopAtOp, index, depth);
  current_ = nullptr;
  const bool ok = Decode(content, stopAtOp, depth);
  current_ = nullptr;
  return ok;
}

bool CMsgSearchResponse::VisitOctetString(std::string_view text, bool context, int index, int depth) {
  if (!Decoding()) return CMsgBase::VisitOctetString(text, context, index, depth);
  if (depth == 3 && index == 1) {
    objectName_ = std::string(text);
    return true;
  }
  if (depth == 5 && index == 1) {
    attributes_.emplace_back();
    attributes_.back().SetType(std::string(text));
    current_ = &attributes_.back();
    return true;
  }
  if (depth == 6 && current_) {
    current_->AddValue(std::string(text));
    return true;
  }
  return false;
}

bool CMsgSearchResponse::Process(LDAPConnection& connection) {
  if (resultCode_ != kResultSuccess) return false;
  ClearReleaseFlag();
  connection.KeepEntry(this);
  return true;
}

// --- SearchResultReference ---------------------------------------------------------------------------

bool CMsgSearchResponseReference::VisitOctetString(std::string_view text, bool context, int index, int depth) {
  if (!Decoding()) return CMsgBase::VisitOctetString(text, context, index, depth);
  if (depth == 3) {
    urls_.emplace_back(text);
    return true;
  }
  return false;
}

bool CMsgSearchResponseReference::Process(LDAPConnection& connection) {
  if (resultCode_ != kResultSuccess) return false;
  ClearReleaseFlag();
  connection.KeepReference(this);
  return true;
}

// --- SearchResultDone -------------------------------------------------------------------------------

bool CMsgSearchResult::VisitEnumerated(int32_t value, bool context, int index, int depth) {
  if (!Decoding()) return CMsgBase::VisitEnumerated(value, context, index, depth);
  if (depth == 3 && index == 1) resultCode_ = value;
  return true;
}

bool CMsgSearchResult::VisitOctetString(std::string_view text, bool context, int index, int depth) {
  if (!Decoding()) return CMsgBase::VisitOctetString(text, context, index, depth);
  if (depth == 3 && index == 3) {
    errorText_ = std::string(text);
    AddReferralLines(text, urls_);
  } else if (depth == 5 && index == 1) {
    urls_.emplace_back(text);
  }
  return true;
}

bool CMsgSearchResult::VisitPrimitive(uint8_t type, std::span<const uint8_t> bytes, bool context, int index,
                                      int depth) {
  if (!Decoding()) return CMsgBase::VisitPrimitive(type, bytes, context, index, depth);
  if (depth != 3 || type != kReferralField) return true;
  // Referral ::= SEQUENCE OF LDAPURL, written with the implicit [3] tag.
  BerReader reader(bytes);
  while (!reader.AtEnd()) {
    std::string url;
    if (!reader.ReadOctetString(url)) return false;
    urls_.push_back(std::move(url));
  }
  return true;
}

bool CMsgSearchResult::Process(LDAPConnection& connection) {
  if (resultCode_ != kResultSuccess) connection.NotifyResult(resultCode_, errorText_);
  if (resultCode_ == kResultPartialResults || resultCode_ == kResultReferral) {
    ClearReleaseFlag();
    connection.KeepReference(this);
    return true;
  }
  // A size-limit answer still delivered the entries that fit: the search got its answer.
  return resultCode_ == kResultSuccess || resultCode_ == kResultSizeLimitExceeded;
}

// --- AbandonRequest ---------------------------------------------------------------------------------

bool CMsgAbandonRequest::VisitInteger(int32_t value, bool context, int index, int depth) {
  if (!Decoding()) return CMsgBase::VisitInteger(value, context, index, depth);
  abandonId = value;
  return true;
}

bool CMsgAbandonRequest::Process(LDAPConnection&) { return true; }

bool CMsgAbandonRequest::EncodeBody() {
  return AppendSmallInteger(kApplicationPrimitive + kOpAbandonRequest, abandonId) && EndConstructed();
}

// --- unknown operations and unsolicited notifications -------------------------------------------------

bool CMsgUnknown::VisitPrimitive(uint8_t type, std::span<const uint8_t> bytes, bool context, int index, int depth) {
  if (!Decoding()) return CMsgBase::VisitPrimitive(type, bytes, context, index, depth);
  if (depth == 2 && opTag_ == 0) {
    opTag_ = type;
    opContent_.assign(bytes.begin(), bytes.end());
  }
  return true;
}

bool CMsgUnknown::Process(LDAPConnection& connection) {
  if (messageId_ != 0 || opTag_ != kExtendedResponse) return CMsgBase::Process(connection);
  // ExtendedResponse: the LDAPResult members, then optional referral, name and value.
  BerReader reader(opContent_);
  int64_t code = 0;
  std::string matched, diagnostic;
  if (!reader.ReadEnumerated(code) || !reader.ReadOctetString(matched) || !reader.ReadOctetString(diagnostic))
    return true;  // not a notification we can read: taken as read, like any operation 20
  std::string name;
  BerTlv tlv;
  while (reader.Next(tlv)) {
    if (tlv.tag == kResponseName) name.assign(reinterpret_cast<const char*>(tlv.value.data()), tlv.value.size());
  }
  resultCode_ = static_cast<int32_t>(code);
  errorText_ = diagnostic;
  if (name == kNoticeOfDisconnection) connection.ServerDisconnects(resultCode_, errorText_);
  return true;
}

// --- factory ----------------------------------------------------------------------------------------

std::unique_ptr<CMsgBase> CreateMessage(int operation) {
  std::unique_ptr<CMsgBase> message;
  switch (operation) {
    case kOpBindRequest: message = std::make_unique<CMsgBindRequest>(); break;
    case kOpBindResponse: message = std::make_unique<CMsgBindResponse>(); break;
    case kOpUnbindRequest: message = std::make_unique<CMsgUnbindRequest>(); break;
    case kOpSearchRequest: message = std::make_unique<CMsgSearchRequest>(); break;
    case kOpSearchResultEntry: message = std::make_unique<CMsgSearchResponse>(); break;
    case kOpSearchResultDone: message = std::make_unique<CMsgSearchResult>(); break;
    case kOpAbandonRequest: message = std::make_unique<CMsgAbandonRequest>(); break;
    case kOpSearchResultReference: message = std::make_unique<CMsgSearchResponseReference>(); break;
    default:
      if (operation < 0 || operation >= kOperationCount) return nullptr;
      message = std::make_unique<CMsgUnknown>();
      break;
  }
  message->SetOperation(operation);
  return message;
}

std::unique_ptr<CMsgBase> DecodeMessage(std::span<const uint8_t> data, BerError* why) {
  if (why) *why = BerError::kNone;
  CMsgBase probe;
  if (!probe.Decode(data, true, 0)) {
    if (why) *why = probe.DecodeError();
    return nullptr;
  }
  std::unique_ptr<CMsgBase> message = CreateMessage(probe.Operation());
  if (!message) return nullptr;
  if (!message->Decode(data, false, 0)) {
    if (why) *why = message->DecodeError();
    return nullptr;
  }
  return message;
}

std::unique_ptr<CMsgBase> CreateReply(const CMsgBase& message) {
  if (message.Operation() < 0 || message.Operation() >= kOpNone) return nullptr;
  std::unique_ptr<CMsgBase> reply = CreateMessage(message.Operation() + 1);
  if (!reply) return nullptr;
  reply->SetMessageId(message.MessageId());
  reply->SetResultCode(message.ResultCode());
  reply->SetErrorText(message.ErrorText());
  return reply;
}

}  // namespace tralbex
