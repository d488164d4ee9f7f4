// Feeds server bytes to the session's text handling: the line-end conversion must give only CR LF
// pairs and no other control byte, and a split of the same bytes into two chunks must give the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "directory/session.h"
#include "net/output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string whole = tralbex::ConvertReceivedText(bytes);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const auto b = static_cast<unsigned char>(whole[i]);
    if (b == '\r' && (i + 1 >= whole.size() || whole[i + 1] != '\n')) __builtin_trap();
    if (b == '\n' && (i == 0 || whole[i - 1] != '\r')) __builtin_trap();
    if (b != '\r' && b != '\n' && b != '\t' && b < 32) __builtin_trap();
  }
  tralbex::CrLfState state;
  std::size_t cut = size / 2;
  std::string split = tralbex::ConvertReceivedText(bytes.substr(0, cut), &state);
  split += tralbex::ConvertReceivedText(bytes.substr(cut), &state);
  split += tralbex::FinishReceivedText(state);
  if (split != whole) __builtin_trap();
  tralbex::StringOutput out;
  tralbex::AppendWithCrLf(&out, bytes);
  if (out.Text().size() > tralbex::kOutputCap) __builtin_trap();
  tralbex::SplitFingerText(bytes);
  return 0;
}
