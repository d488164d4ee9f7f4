// Walks outside bytes as nested BER with the shared reader, trying every typed read on each
// primitive, and re-encodes what it read: the reader must stay inside its span and the builder must
// produce what reads back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/ber.h"

namespace {

void Walk(tralbex::BerReader& reader, tralbex::BerWriter& writer) {
  using namespace tralbex;
  BerTlv tlv;
  while (reader.Next(tlv)) {
    if (tlv.Constructed()) {
      BerReader inner;
      if (!reader.Enter(tlv, inner)) return;
      writer.Begin(tlv.tag);
      Walk(inner, writer);
      writer.End();
      continue;
    }
    BerReader one(tlv.whole);
    int64_t integer;
    std::vector<uint32_t> arcs;
    if (BerReader(tlv.whole).ReadObjectIdentifier(arcs, tlv.tag)) {
      // The shortest form is the only one the reader takes, so writing the arcs again gives the
      // same content octets.
      BerWriter check;
      if (!check.ObjectIdentifier(arcs)) __builtin_trap();
      BerReader back(check.Bytes());
      BerTlv again;
      if (!back.Next(again) || !std::equal(again.value.begin(), again.value.end(), tlv.value.begin(), tlv.value.end()))
        __builtin_trap();
    }
    if (one.ReadInteger(integer, tlv.tag)) writer.Integer(integer, tlv.tag);
    else writer.Primitive(tlv.tag, tlv.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tralbex;
  BerReader reader(std::span<const uint8_t>(data, size));
  BerWriter writer;
  Walk(reader, writer);
  while (writer.OpenCount() > 0) writer.End();
  BerReader back(writer.Bytes());
  BerTlv tlv;
  while (back.Next(tlv)) {
  }
  if (writer.Ok() && !back.AtEnd()) __builtin_trap();
  return 0;
}
