// DNS wire format (RFC 1035): name encoding and expansion, the query builders, and TCP framing.
// Every reader works on a bounded message span and returns a position inside it, or nothing when
// the data runs out; nothing here reads or writes outside the spans it is given.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "net/sinks.h"

namespace tralbex {

using DnsMessage = std::span<const uint8_t>;

// Header layout:
//                                 1  1  1  1  1  1
//   0  1  2  3  4  5  6  7  8  9  0  1  2  3  4  5
//  +--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+
//  |                      ID                       |
//  |QR|   Opcode  |AA|TC|RD|RA|   Z    |   RCODE   |
//  |                    QDCOUNT                    |
//  |                    ANCOUNT                    |
//  |                    NSCOUNT                    |
//  |                    ARCOUNT                    |
//  +--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+--+
inline constexpr std::size_t kDnsHeaderSize = 12;
inline constexpr uint16_t kDnsFlagQr = 0x8000;
inline constexpr uint16_t kDnsFlagAa = 0x0400;
inline constexpr uint16_t kDnsFlagTc = 0x0200;
inline constexpr uint16_t kDnsFlagRd = 0x0100;
inline constexpr uint16_t kDnsFlagRa = 0x0080;

// Record types (RFC 1035 3.2.2 and later RFCs), by the names dns_type_names gives them.
inline constexpr uint16_t kDnsTypeA = 1;
inline constexpr uint16_t kDnsTypeNs = 2;
inline constexpr uint16_t kDnsTypeMd = 3;
inline constexpr uint16_t kDnsTypeMf = 4;
inline constexpr uint16_t kDnsTypeCname = 5;
inline constexpr uint16_t kDnsTypeSoa = 6;
inline constexpr uint16_t kDnsTypeMb = 7;
inline constexpr uint16_t kDnsTypeMg = 8;
inline constexpr uint16_t kDnsTypeMr = 9;
inline constexpr uint16_t kDnsTypeNull = 10;
inline constexpr uint16_t kDnsTypeWks = 11;
inline constexpr uint16_t kDnsTypePtr = 12;
inline constexpr uint16_t kDnsTypeHinfo = 13;
inline constexpr uint16_t kDnsTypeMinfo = 14;
inline constexpr uint16_t kDnsTypeMx = 15;
inline constexpr uint16_t kDnsTypeTxt = 16;
inline constexpr uint16_t kDnsTypeRp = 17;
inline constexpr uint16_t kDnsTypeAfsdb = 18;
inline constexpr uint16_t kDnsTypeX25 = 19;
inline constexpr uint16_t kDnsTypeIsdn = 20;
inline constexpr uint16_t kDnsTypeRt = 21;
inline constexpr uint16_t kDnsTypeNsap = 22;
inline constexpr uint16_t kDnsTypeNsapPtr = 23;
inline constexpr uint16_t kDnsTypeSig = 24;
inline constexpr uint16_t kDnsTypeKey = 25;
inline constexpr uint16_t kDnsTypePx = 26;
inline constexpr uint16_t kDnsTypeGpos = 27;
inline constexpr uint16_t kDnsTypeAaaa = 28;
inline constexpr uint16_t kDnsTypeLoc = 29;
inline constexpr uint16_t kDnsTypeSrv = 33;
inline constexpr uint16_t kDnsTypeNaptr = 35;
inline constexpr uint16_t kDnsTypeDname = 39;
inline constexpr uint16_t kDnsTypeOpt = 41;
inline constexpr uint16_t kDnsTypeDs = 43;
inline constexpr uint16_t kDnsTypeSshfp = 44;
inline constexpr uint16_t kDnsTypeRrsig = 46;
inline constexpr uint16_t kDnsTypeNsec = 47;
inline constexpr uint16_t kDnsTypeDnskey = 48;
inline constexpr uint16_t kDnsTypeNsec3 = 50;
inline constexpr uint16_t kDnsTypeNsec3Param = 51;
inline constexpr uint16_t kDnsTypeTlsa = 52;
inline constexpr uint16_t kDnsTypeCds = 59;
inline constexpr uint16_t kDnsTypeCdnskey = 60;
inline constexpr uint16_t kDnsTypeSvcb = 64;
inline constexpr uint16_t kDnsTypeHttps = 65;
inline constexpr uint16_t kDnsTypeCaa = 257;
inline constexpr uint16_t kDnsTypeAxfr = 252;
inline constexpr uint16_t kDnsTypeAny = 255;
// The program's own request type for "all records"; it goes on the wire as ANY (255).
inline constexpr uint16_t kDnsRequestAll = 10;
// The request type of a zone listing; never sent as a type.
inline constexpr uint16_t kDnsRequestZone = 40;
inline constexpr uint16_t kDnsClassIn = 1;
inline constexpr uint16_t kDnsPort = 53;

// Longest dotted name text kept (the name buffers hold 256 characters with the terminating zero).
inline constexpr std::size_t kDnsMaxNameText = 255;
// Compression pointers followed for one name before it is taken as broken.
inline constexpr int kDnsMaxPointerJumps = 32;
// Size of the buffer a UDP query is built in.
inline constexpr std::size_t kDnsUdpQuerySize = 512;
// The UDP payload size a query offers in its OPT record: small enough to pass any path without IP
// fragments, large enough for most signed answers (the size the DNS flag day of 2020 settled on).
inline constexpr uint16_t kDnsEdnsUdpSize = 1232;
// Size of an OPT record without options: root owner, TYPE, CLASS, TTL, RDLENGTH.
inline constexpr std::size_t kDnsOptRecordSize = 11;
// Reply codes a server answers an OPT record with when it does not know EDNS.
inline constexpr unsigned kDnsRcodeFormErr = 1;
inline constexpr unsigned kDnsRcodeNotImp = 4;
// Size of the buffer a TCP query is built in (the zone listing's SOA and AXFR queries).
inline constexpr std::size_t kDnsTcpQuerySize = 1024;
// Smallest capacity res_mkquery accepts.
inline constexpr std::size_t kDnsMinQueryCapacity = 24;
// A TCP message carries a 16-bit length, so no message is longer than this.
inline constexpr std::size_t kDnsMaxTcpMessage = 65535;
// The wait for each piece of a TCP message: 60 seconds.
inline constexpr unsigned kDnsTcpWaitMs = 60000;

// Name tables, in wire order. dns_type_names carries "ALL" at 10: the program's "all records" request.
inline constexpr std::array<const char*, 4> dns_opcode_names = {"QUERY", "IQUERY", "STATUS", "RESERVED"};
inline constexpr std::array<const char*, 5> dns_class_names = {"XX", "IN", "CS", "CH", "HS"};
inline constexpr std::array<const char*, 17> dns_rcode_names = {
    "NOERROR", "FORMAT_ERR", "SERVER_ERR", "NAME_ERR", "NOT_IMPL", "REFUSED", "RESERVED", "R7", "R8",
    "R9",      "R10",        "R11",        "R12",      "R13",      "R14",     "R15",      "R16"};
inline constexpr std::array<const char*, 33> dns_type_names = {
    "XX",   "A",  "NS",   "MD",   "MF",  "CNAME", "SOA",   "MB",  "MG",  "MR",       "ALL",
    "WKS",  "PTR", "HINFO", "MINFO", "MX", "TXT",  "RP",    "AFSDB", "X25", "ISDN",    "RT",
    "NSAP", "NSAP_PTR", "SIG", "KEY", "PX", "GPOS", "AAAA", "LOC",  "30",  "31",       "32"};

// Big-endian reads at an offset the caller has checked to be inside the span.
inline uint16_t DnsGet16(DnsMessage m, std::size_t at) {
  return static_cast<uint16_t>((m[at] << 8) | m[at + 1]);
}
inline uint32_t DnsGet32(DnsMessage m, std::size_t at) {
  return (uint32_t{m[at]} << 24) | (uint32_t{m[at + 1]} << 16) | (uint32_t{m[at + 2]} << 8) | m[at + 3];
}

// dns_encode_name writes `text` as labels at the start of `destination`: each dot closes the label
// before it, and the name ends with exactly one zero byte, so "ab.cde.f" and "ab.cde.f." give the same
// bytes and "" and "." give the root name. Labels are not checked against 63 bytes and empty labels
// inside the text are kept. Returns the number of bytes written, or nothing (destination untouched
// beyond its own bytes) when the text is longer than kDnsMaxNameText or does not fit.
std::optional<std::size_t> dns_encode_name(std::span<uint8_t> destination, std::string_view text);

// dns_expand_name reads the encoded name at `position` of `message` into `out` as dotted text with a
// final dot (the root name gives the empty text). Any length byte of 64 or more is a compression
// pointer to the 14-bit offset it and the next byte make. Returns the position right after the name as
// stored at `position` (after a pointer: right after its two bytes), or nothing when the name runs past
// the message end, a pointer does not point back before itself, more than kDnsMaxPointerJumps pointers
// are followed, or the text would exceed kDnsMaxNameText characters. `out` holds what was expanded up
// to a failure.
// When `why` is given, a failure stores its reason there: "name runs past the end", "pointer past the
// end", "compression loop" (a pointer that does not point back, or too many) or "name over 255 bytes".
std::optional<std::size_t> dns_expand_name(DnsMessage message, std::size_t position, std::string& out,
                                           std::string* why = nullptr);

// dns_skip_name returns the position after the encoded name at `position` without reading pointers'
// targets, or nothing when the message ends first.
std::optional<std::size_t> dns_skip_name(DnsMessage message, std::size_t position);

// dns_first_answer returns the position of the first answer record: past the header and QDCOUNT
// questions (each a name and 4 bytes). Nothing when a name fails or a question ends at or beyond the
// message end.
std::optional<std::size_t> dns_first_answer(DnsMessage message);

// A query ID from the system's random source, so that an off-path sender cannot guess it.
uint16_t DnsRandomId();

// dns_build_query builds a recursive standard query for `name` into the first kDnsUdpQuerySize bytes of
// `buffer` (cleared first): ID from DnsRandomId, RD set, one question of class IN and
// of type `type` (kDnsRequestAll goes out as ANY). With `edns`, an OPT record offering a UDP payload
// of kDnsEdnsUdpSize bytes follows the question (ARCOUNT 1). Returns its length, or 0 when the buffer
// is smaller than kDnsUdpQuerySize or the name does not encode.
std::size_t dns_build_query(std::span<uint8_t> buffer, std::string_view name, uint16_t type, bool edns = false);

// res_mkquery builds a query for TCP use in `buffer` (cleared first): ID from DnsRandomId, the flags word as given, one question of `qclass` and `type`. Returns its
// length, or -1 when there is no buffer, the capacity is below kDnsMinQueryCapacity or the name does
// not fit.
int res_mkquery(uint16_t flags, std::string_view name, uint16_t qclass, uint16_t type, std::span<uint8_t> buffer);

// dns_send_tcp sends `message` behind its two-byte length; true when every byte went out. A message
// longer than kDnsMaxTcpMessage is refused (last error WSAEMSGSIZE).
bool dns_send_tcp(int fd, DnsMessage message);

// dns_recv_tcp receives one length-prefixed message into `buffer` (the prefix is not kept) and returns
// its length, reading exactly the announced number of bytes so a following message stays in the
// stream. Each wait lasts at most `waitMs`. Failures return -1 with the last error set: 10004 (WSAEINTR)
// when a wait times out, also in the middle of a message; 10040 (WSAEMSGSIZE) when the announced length
// is equal to or greater than the capacity; the socket's error otherwise. 0 means the peer closed
// before a length arrived. When the peer closes in the middle of a message, the bytes that did arrive
// are returned (a shorter length; the stream has ended, so nothing can be misread after them).
//
// With `stop`, waits are cut into slices of at most a second and a stop request (stop no longer
// Running) fails the receive with 10004; with `deadline`, no wait runs past it (also 10004).
int dns_recv_tcp(int fd, std::span<uint8_t> buffer, unsigned waitMs = kDnsTcpWaitMs, const RunState* stop = nullptr,
                 std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// The mnemonic of a record type: the table name for 1-29 (10 is NULL), the names of the later types
// this program knows (SRV, NAPTR, OPT, DS, ... CAA), else "TYPEn" as RFC 3597 writes unknown types.
std::string DnsRecordTypeName(uint16_t type);
// The type a mnemonic names (any case; "TYPEn" too), or nothing.
std::optional<uint16_t> DnsRecordTypeFromName(std::string_view name);
// Record data in the RFC 3597 generic form: "\# LENGTH HEX" (upper-case hex, no blanks; "\# 0" when
// empty).
std::string DnsGenericData(std::span<const uint8_t> data);
// A character-string as a zone file quotes it: in double quotes, with " and \ escaped by a backslash
// and bytes outside printable ASCII as \DDD. With `escapeListCommas` (a SvcParam value that is a
// list) a comma inside one value is written "\\," so it is not read as a separator.
std::string DnsQuotedString(std::string_view text, bool escapeListCommas = false);

// The name of a type for the verbose question line: "all" for ANY, the table entry up to 32, else the
// mnemonic of DnsRecordTypeName.
std::string DnsQuestionTypeName(uint16_t type);

}  // namespace tralbex
