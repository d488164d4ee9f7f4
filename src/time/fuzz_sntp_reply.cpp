// SNTP replies from the network: parsing, the verdict and the time arithmetic must hold for any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "time/sntp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tralbex;
  SntpPacket reply;
  if (!ParseSntpPacket(std::span<const uint8_t>(data, size), reply)) return 0;
  const int64_t now = 1'797'552'000'000;
  NtpTimestamp sent = NtpFromUnixMs(now);
  SntpVerdict verdict = CheckSntpReply(reply, sent);
  (void)KissCode(reply);
  (void)EncodeSntpPacket(reply);
  if (verdict == SntpVerdict::kGood) {
    int64_t t2 = UnixMsFromNtp(reply.receive, now), t3 = UnixMsFromNtp(reply.transmit, now);
    (void)MeasureSntp(now, t2, t3, now + 5);
  }
  return 0;
}
