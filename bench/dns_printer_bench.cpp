// The reply printer and the zone listing's record handler on one full-size transfer message.
#include <benchmark/benchmark.h>

#include <string>

#include "dns/message_builder.h"
#include "dns/printer.h"
#include "dns/zone_listing.h"

namespace {

using namespace tralbex;

// Counts what it is given and keeps nothing, so the benchmark measures the printer.
class CountingOutput final : public OutputWindow {
 public:
  void Insert(std::string_view piece, std::size_t) override { bytes += piece.size(); }
  void SetText(std::string_view text) override { bytes = text.size(); }
  std::string Text() const override { return {}; }
  std::size_t Length() const override { return 0; }
  bool Alive() const override { return true; }
  std::size_t bytes = 0;
};

// A transfer message of close to 64 KB: A, MX, TXT and CNAME records with compressed owners.
MessageBuilder TransferMessage() {
  constexpr std::size_t kLimit = 65000;
  MessageBuilder m;
  m.Header(1, 0x8400, 1, 0).Question("zone.test", kDnsTypeAxfr);
  uint16_t count = 0;
  for (int i = 0; m.Size() < kLimit - 80; ++i) {
    const std::string label = "host" + std::to_string(i);
    switch (i % 4) {
      case 0: m.Name(label, false).Pointer(12).Record(1).U32(0x0A000000u + static_cast<uint32_t>(i)).End(); break;
      case 1: m.Name(label, false).Pointer(12).Record(15).U16(10).Name("mail", false).Pointer(12).End(); break;
      case 2: m.Name(label, false).Pointer(12).Record(16).String("text of " + label).End(); break;
      default: m.Name(label, false).Pointer(12).Record(5).Name("host0", false).Pointer(12).End(); break;
    }
    ++count;
  }
  m.bytes[6] = static_cast<uint8_t>(count >> 8);
  m.bytes[7] = static_cast<uint8_t>(count);
  return m;
}

void PrintMessage(benchmark::State& state) {
  const MessageBuilder m = TransferMessage();
  const bool verbose = state.range(0) != 0;
  for (auto _ : state) {
    CountingOutput out;
    dns_print_message(m.View(), verbose, &out);
    benchmark::DoNotOptimize(out.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.Size()));
}
BENCHMARK(PrintMessage)->Arg(0)->Arg(1)->ArgName("verbose");

void ListZoneMessage(benchmark::State& state) {
  const MessageBuilder m = TransferMessage();
  for (auto _ : state) {
    CountingOutput out;
    ZoneListing listing("zone.test", "10.53.0.1", &out);
    listing.HandleMessage(m.View());
    benchmark::DoNotOptimize(out.bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.Size()));
}
BENCHMARK(ListZoneMessage);

}  // namespace
