// The zone listing: a zone transfer over TCP printed in a zone-file-like form.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dns/codec.h"
#include "dns/rdata_text.h"
#include "net/sinks.h"

namespace tralbex {

// Capacity of the buffer a transfer message is received into: any length a TCP message can announce.
inline constexpr std::size_t kZoneMessageCapacity = kDnsMaxTcpMessage + 1;

// Bounds of one zone listing.
struct ZoneLimits {
  unsigned maxRecords = 50'000'000;
  std::chrono::milliseconds maxTime = std::chrono::minutes(10);
};

// Turns the answer records of the transfer messages of one zone into lines. No network; ListZone feeds
// it, and the tests and the fuzzer feed it directly.
class ZoneListing {
 public:
  // `zone` is the zone as requested (no final dot), `server` the server's dotted address.
  ZoneListing(std::string zone, std::string server, OutputWindow* out);

  // Handles the answer records of one transfer message. Returns false when the listing is over: the
  // message failed (rcode not zero, or too short for a header) or the closing SOA arrived. A message
  // whose first answer cannot be located is skipped; a record that cannot be read ends that message.
  bool HandleMessage(DnsMessage message);

  // Handles the record at `position`: prints its line(s) and counts it, or notes the closing SOA.
  // Returns the position of the next record, or nothing when the record cannot be read.
  std::optional<std::size_t> HandleRecord(DnsMessage message, std::size_t position);

  // Prints ";** Received N records for ZONE from SERVER".
  void PrintCount();

  unsigned Count() const { return count_; }
  bool Complete() const { return complete_; }

  // When set, called with each record the listing counts, its data in presentation form.
  std::function<void(const DnsRecordText&)> onRecord;

  // The time of day shown in the heading; local HH:MM:SS unless a test sets its own.
  std::function<std::string()> timeOfDay;

 private:
  bool PrintSoa(DnsMessage m, std::size_t data, const std::string& owner, uint16_t rclass, bool heading);
  std::string RelativeOwner(const std::string& owner);
  void Report(DnsMessage m, const std::string& owner, uint32_t ttl, uint16_t rclass, uint16_t type, std::size_t data,
              std::size_t length);

  std::string zone_;
  std::string server_;
  OutputWindow* out_;
  std::string zoneOwner_;
  std::string previous_;
  unsigned count_ = 0;
  unsigned seen_ = 0;
  bool apex_ = true;  // still at the records of the zone apex that follow its SOA
  bool complete_ = false;
};

// ListZone transfers `zone` from the server at `serverAddress` (network order) and prints it: an SOA
// query first (an error reply ends it), then the transfer, read message by message until the closing
// SOA, an error reply, the end of the stream or a wait of `waitMs` without data. Returns the number of
// records listed; the last line is ";** Received N records for ZONE from SERVER" whenever the transfer
// was asked for.
//
// `complete`, when given, tells whether the closing SOA arrived (a listing cut short is a failed run).
// Stop (`stop` no longer Running) ends the transfer within a second, and the count of what arrived
// is still printed. So are the bounds of `limits`, which no real zone reaches: past them a line says
// which one ended the listing.
unsigned ListZone(uint32_t serverAddress, std::string_view zone, OutputWindow* out, bool verbose,
                  unsigned waitMs = kDnsTcpWaitMs, uint16_t port = kDnsPort, const RunState* stop = nullptr,
                  const ZoneLimits& limits = {}, bool* complete = nullptr,
                  const std::function<void(const DnsRecordText&)>& onRecord = {});

// The reverse zone a numeric zone name stands for: "10" gives 10.in-addr.arpa, "10.1" 1.10.in-addr.arpa,
// "10.1.2" and "10.1.2.3" 2.1.10.in-addr.arpa. Nothing when the text is not an address in the classic
// numbers-and-dots notation.
std::optional<std::string> ReverseZoneName(std::string_view text);

}  // namespace tralbex
