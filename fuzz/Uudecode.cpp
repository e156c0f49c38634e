// Uuencoded parts come from outside: decoding takes any bytes, never yields
// more than it was given, and whatever is encoded decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "uHeaderCoding.h"

namespace {

std::string Uuencode(const std::string& data) {
  std::string out = "begin 644 f.bin\r\n";
  auto put = [&](uint32_t v) { out += v == 0 ? '`' : char(v + 32); };
  for (size_t i = 0; i < data.size(); i += 45) {
    const size_t n = std::min<size_t>(45, data.size() - i);
    put(uint32_t(n));
    for (size_t k = 0; k < n; k += 3) {
      uint32_t g = 0;
      for (size_t m = 0; m < 3; ++m)
        g = g << 8 | (k + m < n ? uint8_t(data[i + k + m]) : 0);
      for (int shift = 18; shift >= 0; shift -= 6) put(g >> shift & 63);
    }
    out += "\r\n";
  }
  return out + "`\r\nend\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool ok = false;
  const std::string decoded = DecodeUuencodeBytes(text, ok);
  if (decoded.size() > size || (!ok && !decoded.empty())) std::abort();
  if (DecodeUuencodeBytes(Uuencode(text), ok) != text || !ok) std::abort();
  return 0;
}
