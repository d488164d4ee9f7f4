// ICMP error messages as the status numbers the tools show (11002 .. 11018).
#pragma once

#include <cstdint>

namespace tralbex {

// The status number of an ICMP error of the given type and code: unreachables 11002 (network),
// 11003 (host), 11004 (protocol), 11005 (port), 11009 (fragmentation needed), 11012 (source route
// failed); time exceeded 11013 (in transit) and 11014 (reassembly); 11015 parameter problem;
// 11016 source quench; 11050 for anything else.
int IcmpStatusFromMessage(uint8_t type, uint8_t code);

}  // namespace tralbex
