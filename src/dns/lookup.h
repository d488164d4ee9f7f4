// The Lookup tool's engine: a UDP query to a chosen server printed through the DNS printer, the zone
// listing, and the "(stack)" path through the machine's own resolver.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include "dns/codec.h"
#include "dns/rdata_text.h"
#include "net/sinks.h"

namespace tralbex {

// The server text that selects the machine's own resolver.
inline constexpr std::string_view kStackServer = "(stack)";
// The wait for a UDP reply, in milliseconds (waited in one-second slices so Stop ends it quickly).
inline constexpr unsigned kLookupTimeoutMs = 15000;
// The UDP reply buffer.
inline constexpr std::size_t kLookupReplySize = 4096;

// One entry of the query type list: its text and the request type it stands for.
struct LookupQueryType {
  const char* text;
  const char* option;  // the command-line spelling
  uint16_t type;
};
// The later types come after ZONE so that a stored "SelectedType" keeps naming the type it named.
inline constexpr std::array<LookupQueryType, 24> kLookupQueryTypes = {{
    {"A (address from name)", "A", 1},
    {"ALL (all applicable information)", "ALL", kDnsRequestAll},
    {"CNAME (change name)", "CNAME", 5},
    {"HINFO (host information)", "HINFO", 13},
    {"MX (mail exchanger)", "MX", 15},
    {"NS (name servers)", "NS", 2},
    {"PTR (name from address)", "PTR", 12},
    {"SOA (start of authority)", "SOA", 6},
    {"ZONE (zone listing)", "ZONE", kDnsRequestZone},
    {"AAAA (IPv6 address)", "AAAA", kDnsTypeAaaa},
    {"TXT (text)", "TXT", kDnsTypeTxt},
    {"SRV (service location)", "SRV", kDnsTypeSrv},
    {"NAPTR (naming authority pointer)", "NAPTR", kDnsTypeNaptr},
    {"CAA (certification authorities)", "CAA", kDnsTypeCaa},
    {"SSHFP (SSH key fingerprint)", "SSHFP", kDnsTypeSshfp},
    {"TLSA (TLS certificate association)", "TLSA", kDnsTypeTlsa},
    {"SVCB (service binding)", "SVCB", kDnsTypeSvcb},
    {"HTTPS (HTTPS service binding)", "HTTPS", kDnsTypeHttps},
    {"DS (delegation signer)", "DS", kDnsTypeDs},
    {"DNSKEY (DNSSEC key)", "DNSKEY", kDnsTypeDnskey},
    {"RRSIG (DNSSEC signature)", "RRSIG", kDnsTypeRrsig},
    {"NSEC (next secure)", "NSEC", kDnsTypeNsec},
    {"NSEC3 (hashed next secure)", "NSEC3", kDnsTypeNsec3},
    {"NSEC3PARAM (NSEC3 parameters)", "NSEC3PARAM", kDnsTypeNsec3Param},
}};
// With the resolver selected only these two are offered (indexes into kLookupQueryTypes).
inline constexpr std::array<std::size_t, 2> kResolverQueryTypes = {0, 6};

// One run's request; the worker owns its copy.
struct LookupRequest {
  OutputWindow* output = nullptr;
  PageWindow* page = nullptr;  // receives WM_TOOL_NOTIFY0 (wParam 0 at the start, 0xFFFFFFFF at the end)
  std::string server;          // DNS server name or dotted address
  std::string name;            // the name or address to look up
  uint16_t queryType = 1;      // from kLookupQueryTypes
  bool verbose = false;
  unsigned timeoutMs = kLookupTimeoutMs;
  RunState* runState = nullptr;
  uint16_t port = kDnsPort;  // the server's port (tests use their own)
  // When set, receives the reply that was printed (the command line's --json reads it again).
  std::vector<uint8_t>* replyOut = nullptr;
  // When set, receives each record of a zone listing (owner, TTL, class, type, data as text).
  std::function<void(const DnsRecordText&)> onZoneRecord;
};

// How a run ended, for the command line's exit status.
enum class LookupOutcome {
  Answered,  // a reply without error, a zone listing up to its closing SOA, or a resolved name
  Failed,    // anything else: no reply, an error or malformed reply, a listing cut short, a failure line
  Cancelled,
};

// Starts LookupWorker on its own thread with a copy of the request. False when the thread cannot be
// made; the output window then reads "thread creation failed".
bool StartLookup(const LookupRequest& request);

// The worker body: sets Running, notifies the page, runs the query or the zone listing, and at the end
// sets Idle and notifies the page again. Callable directly (the command line does).
LookupOutcome LookupWorker(LookupRequest request);

// What the machine's resolver answered on the "(stack)" path.
struct ResolverAnswer {
  std::string officialName;
  std::vector<std::string> addresses;  // dotted
  std::vector<std::string> aliases;
};

// The "(stack)" path: replaces the output with "looking up NAME", asks the machine's resolver (for the
// name of an address, or the addresses of a name) and appends what it answered (also into `answer`
// when given).
LookupOutcome ResolverLookup(std::string_view name, OutputWindow* output, PageWindow* page,
                             ResolverAnswer* answer = nullptr);

// The name and type the worker actually queries: a trailing dot dropped (a lone dot stays), an address
// typed with any type becomes a PTR query for its in-addr.arpa name, a PTR request for a name that does
// not start with a digit becomes an A query.
struct LookupQuestion {
  std::string name;
  uint16_t type;
};
LookupQuestion LookupQuestionFor(std::string_view name, uint16_t type);

}  // namespace tralbex
