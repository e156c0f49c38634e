// Header values come from any mail or posting: decoding must take any bytes,
// and encoding the result again must not fail either.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "SysUtils.h"
#include "uHeaderCoding.h"

namespace {

// Every line after the first of an encoded value is a continuation.
void CheckContinuations(const std::string& encoded) {
  for (size_t p = encoded.find('\n'); p != std::string::npos; p = encoded.find('\n', p + 1))
    if (p + 1 >= encoded.size() || (encoded[p + 1] != ' ' && encoded[p + 1] != '\t')) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadCharsetTablesOnce();
  if (size == 0) return 0;
  // The first byte picks the internal charset and the column a value starts
  // at, the rest is the value.
  static TCharsets latin("windows-1252", "us-ascii,iso-8859-1,iso-8859-15,utf-8");
  static TCharsets utf8("utf-8", "us-ascii,koi8-r,iso-8859-1,utf-8");
  static TCharsets narrow("windows-1252", "iso-8859-1");
  // Raw text in a charset only the C library reads.
  static const TCharsets declared = [] {
    TCharsets c("utf-8", "us-ascii,iso-8859-1,utf-8");
    c.DeclaredCharset = "euc-kr";
    return c;
  }();
  const TCharsets& cs = (data[0] & 1) ? ((data[0] & 4) ? declared : utf8) : (data[0] & 2) ? narrow : latin;
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string decoded = DecodeHeader(cs, value);
  for (const char* name : {"Subject: ", "From: ", "To: "}) {
    std::string encoded = EncodeHeader(cs, name + decoded);
    DecodeHeader(cs, encoded);
  }

  // A stored value read as it really is, into the internal charset and into
  // UTF-8, and encoded again from there as a continuation line would be.
  bool faithful = true;
  DecodeStoredHeader(cs, value, -1, &faithful);
  const int utf8Index = GetCSInfos().IndexOf("utf-8");
  std::string text = DecodeStoredHeader(cs, value, utf8Index);
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  THeaderEncoding how;
  how.source = utf8Index;
  how.column = data[0] >> 2;
  how.innerLead = (data[0] & 2) ? " \t" : "";
  for (const char* name : {"X-Test: ", "Cc: ", "Content-Disposition: ", "References: "}) {
    bool startsWithWord = false;
    const std::string encoded = EncodeHeaderValue(cs, name, text, how, &startsWithWord);
    CheckContinuations(encoded);
    EndsWithEncodedWord(cs, name + encoded);
  }
  return 0;
}
