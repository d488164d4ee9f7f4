// Record data in the presentation format of the RFC that defines each type, the way zone files and
// dig write it: names absolute with their final dot, character-strings quoted, keys and signatures in
// base64, digests in upper-case hex (both cut into 56-character words as dig cuts them), NSEC type
// bitmaps as type names, SvcParams as key=value. All reads go through a bounds-checked ByteReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dns/codec.h"

namespace tralbex {

// True for the types DnsRdataText has a reader of its own for; any other type comes out in the
// RFC 3597 generic form.
bool DnsHasPresentation(uint16_t type);

// The presentation text of the data of a `type` record at message[data, data + length). Names inside
// the data are expanded against the whole message (compression pointers are allowed for the old types
// and read for the new ones too, as a lenient reader should). Nothing, with the reason in `problem`
// when given, when the data does not hold what its type needs or has bytes left over.
std::optional<std::string> DnsRdataText(DnsMessage message, std::size_t data, std::size_t length, uint16_t type,
                                        std::string* problem = nullptr);

// An IPv6 address as RFC 5952 writes it (lower case, the longest run of zero groups as "::").
std::string DnsIpv6Text(std::span<const uint8_t, 16> address);

// One record read out of a message, its data in presentation form: what --json and the tests list.
struct DnsRecordText {
  const char* section = "answer";  // "answer", "authority", "additional"
  std::string name;                // owner, absolute with its final dot ("." for the root)
  uint32_t ttl = 0;
  uint16_t rclass = kDnsClassIn;
  uint16_t type = 0;
  std::string data;
};
// Calls `each` for every record of the answer, authority and additional sections of `message` (the OPT
// record too). Returns the empty text when every record was read, else why the walk stopped there.
std::string DnsForEachRecord(DnsMessage message, const std::function<void(const DnsRecordText&)>& each);

// The EDNS(0) pseudo-record (OPT) of a reply, taken apart.
struct DnsEdns {
  uint16_t udpSize = 0;       // the CLASS field: the sender's largest UDP payload
  uint8_t extendedRcode = 0;  // the upper eight bits of the 12-bit RCODE
  uint8_t version = 0;
  uint16_t flags = 0;  // DO is the top bit
  struct Option {
    uint16_t code;
    std::vector<uint8_t> data;
  };
  std::vector<Option> options;
};
inline constexpr uint16_t kDnsEdnsFlagDo = 0x8000;
// The OPT record's fields as the record header carries them (CLASS, TTL) and its data; nothing when
// the options do not fill the data exactly.
std::optional<DnsEdns> DnsParseEdns(uint16_t rclass, uint32_t ttl, std::span<const uint8_t> data);
// The pseudo-section lines dig shows for it: "EDNS: version: 0, flags: do; udp: 1232", then one line
// per option ("COOKIE: 0123...", "NSID: 6e7331 (\"ns1\")", "OPT=65001: 00ff").
std::vector<std::string> DnsEdnsLines(const DnsEdns& edns);

}  // namespace tralbex
