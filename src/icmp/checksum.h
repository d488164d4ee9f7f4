// The Internet checksum shared by the echo engine, the traceroute engines and the throughput meter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tralbex {

// RFC 1071: adds the data as 16-bit words in the machine's byte order (a last odd byte as a word of
// its own), folds the carries twice and complements. The result can be stored into a packet as it is.
uint16_t Checksum(const void* bytes, std::size_t length);

}  // namespace tralbex
