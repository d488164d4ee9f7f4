// The SNMP message codec: request building and the reply formatter, over byte spans.
//
// A message (RFC 1157 for version 1, RFC 3416 PDUs for version 2c):
//
//   Message ::= SEQUENCE { version INTEGER (0 = v1, 1 = v2c), community OCTET STRING, data PDU }
//   PDU     ::= [A0 Get | A1 GetNext | A2 Response | A3 Set | A5 GetBulk] SEQUENCE {
//                 request-id INTEGER, error-status INTEGER (GetBulk: non-repeaters),
//                 error-index INTEGER (GetBulk: max-repetitions),
//                 variable-bindings SEQUENCE OF SEQUENCE { name OBJECT IDENTIFIER, value ANY } }
//
// Requests are built with definite lengths, short form up to 127 octets and long form beyond, so a long
// community or identifier is written correctly rather than refused.
//
// Replies are shown in the program's own notation: the formatter walks the reply's TLVs in one flat
// pass and writes "name=value" text, names taken from the MIB database. A separate checked parser
// (ParseSnmpReply) reads the header and the bindings where the caller has to decide something: whose
// reply it is, where a walk goes next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tralbex {

class CMibTable;
class SettingsStore;

inline constexpr uint16_t kSnmpPort = 161;
// The largest UDP payload over IPv4; replies are read whole, up to this.
inline constexpr std::size_t kSnmpMaxDatagram = 65507;
// The formatter's text stops at this many characters; a cut reply says so on a line of its own.
inline constexpr std::size_t kSnmpMaxText = 32768;
// Identifiers as text (typed, from the settings, from a reply) are handled up to this length.
inline constexpr std::size_t kSnmpMaxOidText = 511;
// A reply identifier with more sub-identifiers than this is cut there (RFC 2578 allows 128).
inline constexpr std::size_t kSnmpMaxArcs = 128;
// Constructed elements nest four deep in a well-formed message; anything past this is refused.
inline constexpr int kSnmpMaxDepth = 12;
// A length field of more octets than this is not believed (no message is that large).
inline constexpr int kSnmpMaxLengthOctets = 4;

enum class SnmpVersion : uint8_t { kV1 = 0, kV2c = 1 };

enum SnmpTag : uint8_t {
  kTagInteger = 0x02,
  kTagOctetString = 0x04,
  kTagNull = 0x05,
  kTagOid = 0x06,
  kTagSequence = 0x30,
  kTagIpAddress = 0x40,
  kTagCounter = 0x41,
  kTagGauge = 0x42,
  kTagTimeTicks = 0x43,
  kTagOpaque = 0x44,
  kTagCounter64 = 0x46,
  kTagNoSuchObject = 0x80,
  kTagNoSuchInstance = 0x81,
  kTagEndOfMibView = 0x82,
  kPduGet = 0xA0,
  kPduGetNext = 0xA1,
  kPduResponse = 0xA2,
  kPduSet = 0xA3,
  kPduTrap = 0xA4,
  kPduGetBulk = 0xA5,
};

// Error statuses of a response that the tool acts on.
inline constexpr uint32_t kSnmpNoSuchName = 2;

// True for the pseudo-object "*sysInfo" (any case): the system group in one request.
bool IsSysInfo(std::string_view object);

// The six members of the system group that "*sysInfo" asks for, in the order they are sent.
extern const char* const kSysInfoObjects[6];

// What a request carries besides the object and the community.
struct SnmpRequestOptions {
  SnmpVersion version = SnmpVersion::kV1;
  uint32_t requestId = 0;      // INTEGER; callers use a random value below 2^31
  bool bulk = false;           // GetBulkRequest (v2c only) instead of GetNext
  uint32_t maxRepetitions = 0; // GetBulk only
};

// Appends the content octets of a dotted identifier (X.690 8.19: first two arcs as 40 * a + b, every
// sub-identifier base-128, high bit on all but the last octet). Each arc is read as a decimal number
// from where it starts (non-digits give 0). False (out unchanged) when nothing can be written: empty
// text, a first arc of 0 or no number, no second arc, or an arc beyond 32 bits.
bool EncodeObjectId(std::string_view dotted, std::vector<uint8_t>& out);

// Builds a request into `out` (replaced) and returns its length, or -1 when no binding could be written
// (see EncodeObjectId). The PDU is GetNextRequest when `getNext` is true or the object is "*sysInfo"
// (six bindings, kSysInfoObjects), GetBulkRequest when options.bulk is set, else GetRequest.
int BuildSnmpRequest(std::vector<uint8_t>& out, std::string_view objectId, std::string_view community,
                     bool getNext, const SnmpRequestOptions& options = {});

// Reads a TLV header at the start of `data`. Returns the offset of the value, with tag and length set,
// or nothing when the tag or a length octet is missing, the length has more than kSnmpMaxLengthOctets
// octets, or (with strictEnd) no octet follows the header. strictEnd is the classic reader's rule, by
// which a zero-length element that ends the input (a final NULL) ends the walk; the value's own octets
// are not checked here.
std::optional<std::size_t> ReadTlvHeader(std::span<const uint8_t> data, uint8_t& tag, std::size_t& length,
                                         bool strictEnd = true);

// The dotted text of an identifier's content octets: the first octet b gives b / 40 "." b % 40 ("0.0"
// for 0), further sub-identifiers are read base-128. At most kSnmpMaxArcs sub-identifiers are read.
std::string DecodeObjectId(std::span<const uint8_t> content);

// What the formatter made of a reply.
struct SnmpFormatted {
  std::string text;               // "name=value" text
  std::vector<std::string> oids;  // every identifier met, dotted, in order
  std::string problem;            // why the walk ended early; empty when the whole reply was read
  bool cut = false;               // the text reached kSnmpMaxText and was cut there
};

// Where the text of a reply goes. A string's CR and LF are copied as text in lines of their own; in a
// walk's table a value must stay in its row, so there they count as binary octets (hex from there on):
// a MAC address that starts with 0a must not break the ifTable's row in two.
enum class SnmpTextLayout { kLines, kTableRow };

// Formats a reply (see the header comment). Names come from `mib` (null: the process-wide table, as it
// is loaded at the time); trap names from the "SNMP\Trap" section of `settings` (null: none known).
// Never fails: a truncated or malformed reply ends the text early and sets `problem`.
SnmpFormatted FormatSnmpMessage(std::span<const uint8_t> data, const CMibTable* mib = nullptr,
                                const SettingsStore* settings = nullptr,
                                SnmpTextLayout layout = SnmpTextLayout::kLines);

// The line that follows the text of a reply that could not be read to its end, or was cut ("" when
// neither). Ends with CR LF.
std::string SnmpProblemLine(const SnmpFormatted& formatted);

// One variable binding of a parsed reply.
struct SnmpBinding {
  std::string oid;                   // dotted
  uint8_t valueTag = 0;
  std::span<const uint8_t> encoded;  // the whole binding (its SEQUENCE), for the formatter
};

// The header and bindings of a message, read with every length checked.
struct SnmpReply {
  int version = -1;
  uint8_t pdu = 0;
  uint32_t requestId = 0;
  uint32_t errorStatus = 0;
  uint32_t errorIndex = 0;
  bool requestIdRead = false;  // the request-id could be read (the header up to it is well formed)
  std::vector<SnmpBinding> bindings;
};

// Parses a message. False with `problem` set when it is not well formed; the fields read before the
// fault stay filled in (so requestIdRead tells whether the request-id can be trusted).
bool ParseSnmpReply(std::span<const uint8_t> data, SnmpReply& reply, std::string& problem);

// Compares dotted identifiers arc by arc: <0, 0 or >0. Arcs that are not numbers count as 0.
int CompareOids(std::string_view a, std::string_view b);

// True when `oid` lies in the subtree `base`: equal to it, or base followed by "." and more arcs.
bool OidInSubtree(std::string_view oid, std::string_view base);

}  // namespace tralbex
