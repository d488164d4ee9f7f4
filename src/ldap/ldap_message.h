// LDAP messages (RFC 1777, RFC 4511) on the shared BER reader and builder (net/ber.h).
//
// A message object is either being built (encode mode) or being filled from the wire (decode mode).
// The same virtual Visit* operations serve both directions: in encode mode they append one element,
// in decode mode the walk in Decode() reports each element it meets to them, and the message classes
// override the ones they need. Every operation returns true on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/ber.h"

namespace tralbex {

class LDAPConnection;

// Protocol operation numbers (the application tag of the protocolOp).
enum LdapOperation : int {
  kOpBindRequest = 0,
  kOpBindResponse = 1,
  kOpUnbindRequest = 2,
  kOpSearchRequest = 3,
  kOpSearchResultEntry = 4,
  kOpSearchResultDone = 5,
  kOpAbandonRequest = 16,
  kOpSearchResultReference = 19,
  kOpNone = 20,  // none yet, or an operation without a class of its own
};
inline constexpr int kOperationCount = 21;

// The buffer of a message being built grows in steps of this many octets.
inline constexpr int32_t kEncodeGrowStep = 8192;
// Encoded messages never grow past this; the client's requests are a few hundred octets.
inline constexpr int32_t kMaxEncodedLength = 16 * 1024 * 1024;
// Primitive contents shorter than this take the one-octet length form; constructed elements always
// take 0x84 and four octets. Both are valid BER and what every directory server has been sent.
inline constexpr int32_t kShortLengthLimit = 126;
// Nesting levels the decoder walks. An LDAP reply needs six (entry values); deeper input is refused
// rather than followed, so hostile nesting cannot exhaust the stack.
inline constexpr int kMaxDecodeDepth = 16;

class CMsgBase {
 public:
  CMsgBase();
  virtual ~CMsgBase();
  CMsgBase(const CMsgBase&) = delete;
  CMsgBase& operator=(const CMsgBase&) = delete;

  // --- virtual slots -----------------------------------------------------------------------------
  // Encode(), then sends the bytes on the connection's socket (each send waits at most 25 s).
  // True only when every byte went out.
  virtual bool Send(LDAPConnection& connection);
  // Acts on a received message; the result is reported to the page. The base answers an operation
  // it has no class for with a reply carrying result 52, except operation 20 (nothing to reply
  // with), which it accepts silently.
  virtual bool Process(LDAPConnection& connection);
  // Walks one level of definite-length BER and reports each element (see ber.cpp). The whole message
  // is decoded with depth 0. False when an element is longer than what remains, has an indefinite
  // or malformed length or a multi-octet tag, when nesting passes kMaxDecodeDepth, or when a report
  // fails.
  virtual bool Decode(std::span<const uint8_t> data, bool stopAtOp, int depth);
  // Decode mode: the base versions walk the content one level deeper. Encode mode: false, since
  // constructed elements are written with BeginConstructed/EndConstructed.
  virtual bool VisitSequence(std::span<const uint8_t> content, bool stopAtOp, int index, int depth);
  virtual bool VisitSet(std::span<const uint8_t> content, bool context, int index, int depth);
  // Encode mode: appends a primitive element with identifier `type`. Decode mode: an element of a
  // type without an operation of its own; the base accepts and ignores it.
  virtual bool VisitPrimitive(uint8_t type, std::span<const uint8_t> bytes, bool context, int index,
                              int depth);
  virtual bool VisitOctetString(std::string_view text, bool context, int index, int depth);
  virtual bool VisitInteger(int32_t value, bool context, int index, int depth);
  virtual bool VisitEnumerated(int32_t value, bool context, int index, int depth);
  virtual bool VisitBoolean(int32_t value, bool context, int index, int depth);
  // Reset(), then the LDAPMessage envelope, the message ID and EncodeBody(). Fails for operation 20.
  virtual bool Encode();
  // Writes the protocolOp and closes the envelope; the base only closes the envelope.
  virtual bool EncodeBody();
  // Encodes `message` and sends its bytes as Send does.
  virtual bool SendOther(LDAPConnection& connection, CMsgBase& message);
  // Builds CreateReply(*this) and sends it; false when there is no reply or it could not be sent.
  virtual bool Reply(LDAPConnection& connection);

  // --- codec ---------------------------------------------------------------------------------------
  // Frees the buffer, empties the open-element stack, zeroes the counters, sets encode mode and the
  // release flag.
  void Reset();
  // Makes room for n more octets; false only when the allocation fails (the buffer is then kept).
  bool EnsureCapacity(int32_t n);
  // Opens a constructed element with a 6-octet header whose length is patched as content arrives.
  bool BeginConstructed(uint8_t tag);
  // Closes the innermost open element; false when nothing is open or nothing was written.
  bool EndConstructed();
  const uint8_t* EncodedData() const { return writer_.Bytes().empty() ? nullptr : writer_.Bytes().data(); }
  int32_t EncodedLength() const { return static_cast<int32_t>(writer_.Bytes().size()); }
  std::span<const uint8_t> Encoded() const { return writer_.Bytes(); }
  int32_t Capacity() const { return capacity_; }
  int OpenCount() const { return writer_.OpenCount(); }
  // Why the last Decode failed (kNone when a visitor refused an element, or when it succeeded).
  BerError DecodeError() const { return decodeError_; }

  // --- message fields ------------------------------------------------------------------------------
  bool Decoding() const { return decoding_; }
  int Operation() const { return operation_; }
  void SetOperation(int operation) { operation_ = operation; }
  int32_t MessageId() const { return messageId_; }
  void SetMessageId(int32_t id) { messageId_ = id; }
  int32_t ResultCode() const { return resultCode_; }
  void SetResultCode(int32_t code) { resultCode_ = code; }
  const std::string& ErrorText() const { return errorText_; }
  void SetErrorText(std::string text) { errorText_ = std::move(text); }
  bool ReleaseFlag() const { return release_; }
  void ClearReleaseFlag() { release_ = false; }
  int32_t ElementCounter() const { return elementCounter_; }

 protected:
  explicit CMsgBase(int operation);
  // Appends n already encoded octets to the innermost open element.
  bool Append(const uint8_t* bytes, int32_t n);
  bool AppendPrimitive(uint8_t type, const uint8_t* bytes, int32_t length);
  bool AppendSmallInteger(uint8_t type, int32_t value);

  int operation_ = kOpNone;
  int32_t messageId_ = 0;
  int32_t resultCode_ = 0;
  std::string errorText_;
  bool release_ = true;

 private:
  bool decoding_ = false;
  BerWriter writer_{BerWriter::LengthForm::kFixedFourOctets, kMaxEncodedLength};
  int32_t capacity_ = 0;  // what the buffer was grown to, in kEncodeGrowStep steps
  int32_t elementCounter_ = 0;
  BerError decodeError_ = BerError::kNone;
};

// An operation whose class the client does not have (and operation 20).
class CMsgUnknown : public CMsgBase {
 public:
  CMsgUnknown() : CMsgBase(kOpNone) {}
  // Message ID 0 with an ExtendedResponse is a notification the server sends unasked; a notice of
  // disconnection is handed to the connection, anything else is taken as read. Other operations
  // are answered as the base does.
  bool Process(LDAPConnection& connection) override;
  bool VisitPrimitive(uint8_t type, std::span<const uint8_t> bytes, bool context, int index, int depth) override;

 private:
  uint8_t opTag_ = 0;
  std::vector<uint8_t> opContent_;
};

// The name of the notice of disconnection a server sends before it closes the connection.
inline constexpr const char* kNoticeOfDisconnection = "1.3.6.1.4.1.1466.20036";

// Common base of the result-bearing responses: LDAPResult { resultCode, matchedDN, errorMessage }.
class CMsgResponse : public CMsgBase {
 public:
  bool EncodeBody() override;
  const std::string& MatchedDn() const { return matchedDn_; }

 protected:
  explicit CMsgResponse(int operation) : CMsgBase(operation) {}
  std::string matchedDn_;
};

class CMsgBindRequest : public CMsgBase {
 public:
  CMsgBindRequest() : CMsgBase(kOpBindRequest) {}
  CMsgBindRequest(int32_t id, std::string name, std::string password, int32_t protocolVersion = 2);
  bool EncodeBody() override;
  int32_t version = 2;
  std::string name;
  std::string password;
};

class CMsgBindResponse : public CMsgResponse {
 public:
  CMsgBindResponse() : CMsgResponse(kOpBindResponse) {}
  // Hands the result code and diagnostic to the connection (LDAPConnection::BindAnswered); true.
  bool Process(LDAPConnection& connection) override;
  bool VisitOctetString(std::string_view text, bool context, int index, int depth) override;
  bool VisitEnumerated(int32_t value, bool context, int index, int depth) override;
};

class CMsgUnbindRequest : public CMsgBase {
 public:
  CMsgUnbindRequest() : CMsgBase(kOpUnbindRequest) {}
  explicit CMsgUnbindRequest(int32_t id) : CMsgBase(kOpUnbindRequest) { messageId_ = id; }
  bool EncodeBody() override;
};

// The LDAP search the client sends: one filter on one attribute, the 13 attributes it shows.
class CMsgSearchRequest : public CMsgBase {
 public:
  CMsgSearchRequest() : CMsgBase(kOpSearchRequest) {}
  // "is" gives an equality filter, "is like" an approximate one (both compared ignoring case);
  // any other operator a substrings filter with the value as its one "any" part. Subtree scope,
  // never dereference aliases, at most 100 entries and 60 seconds.
  CMsgSearchRequest(int32_t id, std::string value, std::string attribute, std::string_view op,
                    std::string base);
  bool EncodeBody() override;

  std::string base;
  std::string attribute;
  std::string value;
  bool equality = false;
  bool approximate = false;
  int32_t scope = 0;
  int32_t derefAliases = 0;
  int32_t sizeLimit = 60;
  int32_t timeLimit = 60;
  bool typesOnly = false;
};

// The attributes every search asks for, in the order they are sent.
inline constexpr const char* kSearchAttributes[] = {
    "cn", "commonName", "givenName", "sn", "surname", "st", "c", "l",
    "mail", "o", "organizationName", "ou", "organizationalUnitName"};

class CAttribute {
 public:
  void SetType(std::string type) { type_ = std::move(type); }
  void AddValue(std::string value) { values_.push_back(std::move(value)); }
  const std::string& Type() const { return type_; }
  // The i-th value (from 0), or nullptr when there are fewer.
  const std::string* ValueAt(std::size_t i) const { return i < values_.size() ? &values_[i] : nullptr; }
  const std::vector<std::string>& Values() const { return values_; }

 private:
  std::string type_;
  std::vector<std::string> values_;
};

// One directory entry (SearchResultEntry).
class CMsgSearchResponse : public CMsgBase {
 public:
  CMsgSearchResponse() : CMsgBase(kOpSearchResultEntry) {}
  // Hands itself to the connection's entries; true.
  bool Process(LDAPConnection& connection) override;
  bool VisitSequence(std::span<const uint8_t> content, bool stopAtOp, int index, int depth) override;
  bool VisitOctetString(std::string_view text, bool context, int index, int depth) override;
  const std::string& ObjectName() const { return objectName_; }
  const std::vector<CAttribute>& Attributes() const { return attributes_; }

 private:
  std::string objectName_;
  std::vector<CAttribute> attributes_;
  CAttribute* current_ = nullptr;
};

// A continuation reference (SearchResultReference) with its URLs.
class CMsgSearchResponseReference : public CMsgBase {
 public:
  CMsgSearchResponseReference() : CMsgBase(kOpSearchResultReference) {}
  bool Process(LDAPConnection& connection) override;
  bool VisitOctetString(std::string_view text, bool context, int index, int depth) override;
  const std::vector<std::string>& Urls() const { return urls_; }

 private:
  std::vector<std::string> urls_;
};

// The end of a search (SearchResultDone). Its result code is read and a non-zero one is shown with
// the server's diagnostic message. Results 9 (partial results and referral, version 2: the URLs
// follow a "Referral:" line of the error text) and 10 (referral, version 3: the URLs are in the
// result's referral field) are kept among the connection's references.
class CMsgSearchResult : public CMsgBase {
 public:
  CMsgSearchResult() : CMsgBase(kOpSearchResultDone) {}
  // True for result 0, 9, 10 and 4 (size limit: the entries that arrived are the answer); false else.
  bool Process(LDAPConnection& connection) override;
  bool VisitOctetString(std::string_view text, bool context, int index, int depth) override;
  bool VisitEnumerated(int32_t value, bool context, int index, int depth) override;
  bool VisitPrimitive(uint8_t type, std::span<const uint8_t> bytes, bool context, int index, int depth) override;
  const std::vector<std::string>& Urls() const { return urls_; }

 private:
  std::vector<std::string> urls_;
};

class CMsgAbandonRequest : public CMsgBase {
 public:
  CMsgAbandonRequest() : CMsgBase(kOpAbandonRequest) {}
  CMsgAbandonRequest(int32_t id, int32_t abandon) : CMsgBase(kOpAbandonRequest), abandonId(abandon) { messageId_ = id; }
  // AbandonRequest is [APPLICATION 16] MessageID, a primitive.
  bool EncodeBody() override;
  bool Process(LDAPConnection& connection) override;
  bool VisitInteger(int32_t value, bool context, int index, int depth) override;
  int32_t abandonId = 0;
};

// A new object of the class for `operation` (0..20; CMsgUnknown for those without a class of their
// own), with that operation set; nullptr outside 0..20.
std::unique_ptr<CMsgBase> CreateMessage(int operation);

// Decodes one whole LDAPMessage: finds its operation, then decodes it in full as that class.
// nullptr when either walk fails; `why` then tells the BER fault (kNone: well-formed BER in a shape
// the message does not have).
std::unique_ptr<CMsgBase> DecodeMessage(std::span<const uint8_t> data, BerError* why = nullptr);

// A message of the next operation number with the same ID, result code and error text; nullptr for
// operation 20, which has no next.
std::unique_ptr<CMsgBase> CreateReply(const CMsgBase& message);

}  // namespace tralbex
