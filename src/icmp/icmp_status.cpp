#include "icmp/icmp_status.h"

namespace tralbex {

int IcmpStatusFromMessage(uint8_t type, uint8_t code) {
  switch (type) {
    case 3:  // destination unreachable (RFC 792, RFC 1122, RFC 1812)
      switch (code) {
        case 0: case 6: case 9: case 11: return 11002;   // network
        case 2: return 11004;                            // protocol
        case 3: return 11005;                            // port
        case 4: return 11009;                            // fragmentation needed and DF set
        case 5: return 11012;                            // source route failed
        default: return 11003;                           // host, and administratively prohibited
      }
    case 11: return code == 1 ? 11014 : 11013;           // time exceeded
    case 12: return 11015;                               // parameter problem
    case 4: return 11016;                                // source quench
    default: return 11050;
  }
}

}  // namespace tralbex
