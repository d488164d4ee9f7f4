// A name server for the DNS tests and the zone benchmark: named inside a namespace, authoritative for
// zone.test (generated hosts plus records of each kind the printers know, and a delegated sub-zone),
// for the reverse zone 53.10.in-addr.arpa and for two small signed zones, with transfers allowed.
#pragma once

#include <string>

#include "netns.h"

namespace tralbex::testing {

inline constexpr const char* kBindAddress = "10.53.0.1";
inline constexpr const char* kBindZone = "zone.test";
inline constexpr const char* kBindReverseZone = "53.10.in-addr.arpa";
// Two small zones signed when the server starts: one with NSEC, one with NSEC3.
inline constexpr const char* kBindSignedZone = "signed.test";
inline constexpr const char* kBindNsec3Zone = "nsec3.test";

// The address of generated host n: 10.53.(n / 250 + 2).(n % 250 + 1).
std::string BindHostAddress(int n);

// The zone file of zone.test with `hosts` generated hosts (each an A record; every tenth also a TXT,
// every fiftieth also an MX) besides the fixed records.
std::string BindZoneFile(int hosts);
// The reverse zone: a PTR for every generated host.
std::string BindReverseZoneFile(int hosts);

class BindServer {
 public:
  // Writes the configuration and zones into a temporary folder; Start runs named inside `ns`.
  BindServer(Netns& ns, int hosts);
  ~BindServer();
  // Signs the signed zones, puts kBindAddress on the namespace's loopback, starts named and waits until
  // it answers on TCP 53.
  // False (with the reason in Error()) when it did not come up.
  bool Start();
  const std::string& Error() const { return error_; }
  const std::string& LogPath() const { return log_; }

 private:
  bool SignZone(const std::string& zone, bool nsec3);

  Netns& ns_;
  TempDir dir_;
  std::string conf_;
  std::string log_;
  std::string error_;
  pid_t pid_ = -1;
};

}  // namespace tralbex::testing
