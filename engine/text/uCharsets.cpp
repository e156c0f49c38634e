/*
 * Converts text between the charsets of charsets.dat, 8-bit tables that give a 16-bit code for
 * each byte 128..255, and UTF-8 and UTF-7, which are appended after them. GetCSInfos loads the
 * file once on first use, but each table's hex text is parsed only when Loaded first needs it.
 * ConvertByIndex picks a path by the kinds of the two charsets: table to table goes through a
 * cached byte map per pair, and UTF-8 and table charsets convert directly into each other. Every
 * other pair decodes to 16-bit codes and feeds them to an Encoder. Around this sit the lookup of
 * names and aliases, the choice of a best charset, the reading and writing of files made with an
 * editor, iconv for names the tables lack, and the shift-state marks of iso-2022 and hz text.
 */
#include "uCharsets.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "IniFile.h"
#include "ProgramDir.h"
#include "SysUtils.h"
#include "uTransla.h"

namespace {

// Lower-cases A..Z only; every other byte, 8-bit bytes included, is kept as it stands.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

// The hex digits of a [ToUTF] value; only upper-case digits count, any other
// byte is 0.
constexpr std::array<uint8_t, 256> kHexDigit = [] {
  // Every byte that is not 0-9 or A-F reads as 0, so lower-case digits in a table spell a
  // different code. For example "00AB" gives 0xAB, but "00ab" gives 0.
  std::array<uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = uint8_t(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[size_t(c)] = uint8_t(c - 'A' + 10);
  return t;
}();

// Created by the first call of GetCSInfos and kept from then on.
std::unique_ptr<TCSInfos> gCSInfos;
// Stays 0 until SelectInternalCharset runs; 0 is also what IndexOf gives for an unknown name.
int gInternalIndex = 0;

// Set by GetCSInfos once the tables are loaded; conversions through it need that call first.
int gUtf8Index = 0;

// Registered by GetCSInfos through SetInternalCharsetConverters. Any loss is dropped: characters
// the internal charset lacks simply come out as "?".
std::string InternalFromUtf8(std::string_view utf8) {
  bool lossy = false;
  return ConvertByIndex(utf8, gUtf8Index, InternalCharsetIndex(), lossy);
}

std::string InternalToUtf8(std::string_view text) {
  bool lossy = false;
  return ConvertByIndex(text, InternalCharsetIndex(), gUtf8Index, lossy);
}

// --- Decoders: each calls Put(code) for every 16-bit code of the text.

template <class Put>
void DecodeTable(std::string_view text, const TCSInfo& cs, Put&& put) {
  // A byte of 128..255 takes its table code, which is 0 where the table has no character; the
  // Encoder writes such a 0 as "?".
  for (unsigned char c : text) put(c < 128 ? uint16_t(c) : cs.ToUTF[c - 128]);
}

// One UTF-8 character at P[I]: its code point, or 0 for a broken, overlong
// or surrogate sequence (I then moves past the bytes looked at, at least one).
inline uint32_t ReadUtf8(const unsigned char* p, size_t n, size_t& i) {
  // A NUL byte also returns 0, so callers cannot tell it from a broken sequence.
  unsigned c = p[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t len;
  uint32_t cp, min;
  // C0 and C1 are refused as lead bytes because they could only start overlong two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0;
  }
  size_t k = 1;
  // K counts the lead byte plus the continuation bytes gathered; gathering stops at the end of the
  // text or at the first byte that is not of the form 10xxxxxx.
  for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
  // For example, E0 80 80 yields cp 0, below the minimum 0x800, so it is overlong. ED A0 80 yields
  // 0xD800, a surrogate. Both return 0.
  if (k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    i += k;
    return 0;
  }
  i += len;
  return cp;
}

// Characters beyond 16 bits become surrogate pairs; a broken sequence gives
// one code 0 and decoding goes on after it.
template <class Put>
void DecodeUtf8(std::string_view text, Put&& put) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    uint32_t cp = ReadUtf8(p, n, i);
    // For example, U+1F600 minus 0x10000 is 0xF600. It yields the high half 0xD800+0x3D = 0xD83D
    // and the low half 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(uint16_t(0xD800 + (cp >> 10)));
      put(uint16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      put(uint16_t(cp));
    }
  }
}

// Indexed by a 6-bit value; Base64Value is its inverse and gives -1 for any other byte, which ends
// a UTF-7 shift sequence.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Shift sequences may hold any number of characters; "-" after one is
// absorbed; "+-" is "+". Bits left over that do not make a whole character
// and are not zero padding mean a lost character (code 0). A "+" that opens
// nothing stands for itself.
template <class Put>
void DecodeUtf7(std::string_view text, Put&& put) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = text[i++];
    if (c != '+') {
      put(uint16_t(c));
      continue;
    }
    if (i < n && text[i] == '-') {
      put('+');
      ++i;
      continue;
    }
    uint32_t bits = 0;
    int nbits = 0;
    size_t start = i;
    // Each Base64 digit adds 6 bits, and every 16 bits gathered make one code. For example,
    // "+AKQ-" gathers 18 bits: the top 16 are 0x00A4 and the last 2 are zero padding.
    for (int v; i < n && (v = Base64Value(text[i])) >= 0; ++i) {
      bits = (bits << 6) | uint32_t(v);
      nbits += 6;
      if (nbits >= 16) {
        nbits -= 16;
        put(uint16_t(bits >> nbits));
        // Keeps only the bits not yet given out, so bits stays below 1 << nbits.
        bits &= (1u << nbits) - 1;
      }
    }
    // A "+" followed by no Base64 digit is put as "+", and the following byte is read as an
    // ordinary character on the next turn.
    if (i == start) {
      put('+');
      continue;
    }
    // Six or more bits left over are a whole digit too many, and nonzero bits are not padding. For
    // example, "+AK-" gathers 12 bits and no character, so it gives one code 0.
    if (nbits >= 6 || bits != 0) put(0);
    // Only a "-" is absorbed; any other byte that ended the digits is read normally next.
    if (i < n && text[i] == '-') ++i;
  }
}

template <class Put>
void DecodeWith(std::string_view text, const TCSInfo& cs, Put&& put) {
  // Any kind other than UTF-8 and UTF-7 is decoded through the byte table.
  switch (cs.UnicodeKind) {
    case TCSInfo::ukUtf8: DecodeUtf8(text, put); break;
    case TCSInfo::ukUtf7: DecodeUtf7(text, put); break;
    default: DecodeTable(text, cs, put); break;
  }
}

// --- Encoder: takes the codes one by one and appends to Out. Code 0, a code
// the charset lacks and a lone surrogate give "?" and set Lossy; a surrogate
// pair is one character.
class Encoder {
public:
  // Writes into Out and Lossy, which belong to the caller and must outlive the Encoder.
  Encoder(const TCSInfo& cs, std::string& out, bool& lossy) : cs_(cs), out_(out), lossy_(lossy) {}

  void Put(uint16_t code) {
    // High_ holds a high surrogate that is waiting for its low half.
    if (high_) {
      uint16_t high = high_;
      high_ = 0;
      if (code >= 0xDC00 && code <= 0xDFFF) {
        PutPair(high, code);
        return;
      }
      // A high surrogate not followed by a low one gives "?". The current code is then encoded on
      // its own below.
      Lost();
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
      high_ = code;
      return;
    }
    switch (cs_.UnicodeKind) {
      case TCSInfo::ukUtf8: PutUtf8(code); break;
      case TCSInfo::ukUtf7: PutUtf7(code); break;
      default: {
        // A byte of 0 from ByteOf means the charset has no byte for the code.
        uint8_t b = cs_.ByteOf(code);
        if (b == 0) Lost();
        else out_ += char(b);
      }
    }
  }

  // Must follow the last Put; without it, a high surrogate at the end of the text would leave no
  // output at all.
  void Finish() {
    if (high_) Lost();
    high_ = 0;
  }

private:
  void Lost() {
    out_ += '?';
    lossy_ = true;
  }

  void PutPair(uint16_t high, uint16_t low) {
    if (cs_.UnicodeKind == TCSInfo::ukUtf8) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as
      // F0 9F 98 80.
      uint32_t cp = 0x10000 + ((uint32_t(high) - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
      out_ += char(0xF0 | (cp >> 18));
      out_ += char(0x80 | ((cp >> 12) & 0x3F));
      out_ += char(0x80 | ((cp >> 6) & 0x3F));
      out_ += char(0x80 | (cp & 0x3F));
    } else if (cs_.UnicodeKind == TCSInfo::ukUtf7) {
      // Each half becomes a shift sequence of its own; DecodeUtf7 reads the two back as two codes,
      // and they join again into one character.
      PutUtf7(high);
      PutUtf7(low);
    } else {
      // A table charset holds only 16-bit codes, so the whole pair gives a single "?".
      Lost();
    }
  }

  void PutUtf8(uint16_t code) {
    // A lone low surrogate gives "?"; a high one never gets here, because Put holds it back.
    if (code == 0 || (code >= 0xDC00 && code <= 0xDFFF)) return Lost();
    if (code < 0x80) {
      out_ += char(code);
    } else if (code < 0x800) {
      out_ += char(0xC0 | (code >> 6));
      out_ += char(0x80 | (code & 0x3F));
    } else {
      out_ += char(0xE0 | (code >> 12));
      out_ += char(0x80 | ((code >> 6) & 0x3F));
      out_ += char(0x80 | (code & 0x3F));
    }
  }

  // Each character not written directly becomes its own shift sequence: 16 bits plus 2 zero bits
  // make three digits, closed by "-". For example, U+00E9 becomes "+AOk-".
  void PutUtf7(uint16_t code) {
    if (code == 0) return Lost();
    if (code == '+') {
      out_ += "+-";
    } else if (code < 127 && code != '\\' && code != '~') {
      out_ += char(code);
    } else {
      out_ += '+';
      out_ += kBase64[code >> 10];
      out_ += kBase64[(code >> 4) & 0x3F];
      out_ += kBase64[(code & 0x0F) << 2];
      out_ += '-';
    }
  }

  const TCSInfo& cs_;
  std::string& out_;
  bool& lossy_;
  uint16_t high_ = 0;
};

}  // namespace

// Empty text counts as clean. A NUL byte makes the text not clean, because AsciiPrefixLength stops
// at it and ReadUtf8 returns 0 for it.
bool IsCleanUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    i += AsciiPrefixLength(text.substr(i));
    if (i < n && ReadUtf8(p, n, i) == 0) return false;
  }
  return true;
}

namespace {

// An output buffer written through a pointer; grows by doubling.
class Sink {
public:
  // The buffer is sized to Capacity up front; pos_ marks how much is written, and Take cuts the
  // buffer to that length.
  explicit Sink(size_t capacity) : buf_(capacity, '\0') {}
  // The pointer stays valid only until the next Room, Append or Put, since resize may move the
  // buffer. Write through it, then Advance by the bytes actually written.
  char* Room(size_t k) {
    // Grows to at least twice the size, or more when K needs more. For example, with 16 bytes held
    // and pos_ 14, asking for Room(3) grows the buffer to 32.
    if (pos_ + k > buf_.size()) buf_.resize(std::max(buf_.size() * 2, pos_ + k));
    return buf_.data() + pos_;
  }
  void Advance(size_t k) { pos_ += k; }
  void Append(const char* p, size_t k) {
    std::memcpy(Room(k), p, k);
    pos_ += k;
  }
  void Put(char c) { *Room(1) = c, ++pos_; }
  std::string Take() {
    buf_.resize(pos_);
    return std::move(buf_);
  }

private:
  std::string buf_;
  size_t pos_ = 0;
};

// Writes at most three bytes, enough for a 16-bit code. Callers reserve Room(3) first and keep
// tables with surrogate codes off this path.
size_t WriteUtf8(char* o, uint32_t cp) {
  if (cp < 0x80) {
    o[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    o[0] = char(0xC0 | (cp >> 6));
    o[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  o[0] = char(0xE0 | (cp >> 12));
  o[1] = char(0x80 | ((cp >> 6) & 0x3F));
  o[2] = char(0x80 | (cp & 0x3F));
  return 3;
}

// Such tables go through the Encoder, which joins surrogate pairs; the direct writers would write
// each half on its own.
bool HasSurrogates(const TCSInfo& cs) {
  for (uint16_t code : cs.ToUTF)
    if (code >= 0xD800 && code <= 0xDFFF) return true;
  return false;
}

// 8-bit table (the codes of its bytes 128..255) -> UTF-8 without going
// through 16-bit strings.
std::string TableToUtf8(std::string_view text, size_t ascii,
                        const std::array<uint16_t, 128>& codes, bool& lossy) {
  // The capacity is a guess; Sink grows when 8-bit bytes need more room.
  Sink out(text.size() + text.size() / 8 + 16);
  out.Append(text.data(), ascii);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  bool lost = false;
  for (size_t i = ascii; i < text.size();) {
    size_t run = AsciiPrefixLength(text.substr(i));
    out.Append(text.data() + i, run);
    i += run;
    if (i >= text.size()) break;
    unsigned c = p[i++];
    // A byte below 0x80 reaches here only when it is NUL, since AsciiPrefixLength stops there.
    // Such a byte takes code 0 and comes out as "?" with loss.
    uint16_t code = c < 0x80 ? 0 : codes[c - 0x80];
    if (code == 0) {
      out.Put('?');
      lost = true;
    } else {
      out.Advance(WriteUtf8(out.Room(3), code));
    }
  }
  lossy |= lost;
  return out.Take();
}

// UTF-8 -> 8-bit table; every character gives at most one byte. Extra, when
// given, holds codes of bytes 128..255 that the table itself lacks.
std::string Utf8ToTable(std::string_view text, size_t ascii, const TCSInfo& dst, bool& lossy,
                        const std::array<uint16_t, 128>* extra = nullptr) {
  // Every character read takes at least one input byte and gives at most one output byte, so the
  // text's size is enough room.
  std::string out(text.size(), '\0');
  std::memcpy(out.data(), text.data(), ascii);
  char* o = out.data() + ascii;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  bool lost = false;
  for (size_t i = ascii; i < n;) {
    size_t run = AsciiPrefixLength(text.substr(i));
    std::memcpy(o, p + i, run);
    o += run;
    i += run;
    if (i >= n) break;
    uint32_t cp = ReadUtf8(p, n, i);
    // Characters beyond 16 bits have no table byte and give "?".
    uint8_t b = cp < 0x10000 ? dst.ByteOf(uint16_t(cp)) : 0;
    // For example, with Extra from EditorCodes, a U+0081 in the text becomes byte 0x81 when Extra
    // holds 0x81 for that byte, instead of "?".
    if (b == 0 && extra && cp >= 0x80 && cp <= 0xFF && (*extra)[cp - 0x80] == cp) b = uint8_t(cp);
    lost |= b == 0;
    *o++ = b ? char(b) : '?';
  }
  lossy |= lost;
  out.resize(size_t(o - out.data()));
  return out;
}

}  // namespace

// The number of bytes before the first 8-bit or NUL byte; for text without either, that is its
// whole length.
size_t AsciiPrefixLength(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time: the mask has a bit for each 8-bit or NUL byte.
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // The movemask of V marks the bytes with their high bit set; comparing with zero marks the NUL
    // bytes as well. The lowest set bit is the first byte to stop at.
    const int mask = _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, zero)));
    if (mask != 0) return i + size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  // In a word with no high bit set, (v - ones) & ~v & high is nonzero exactly when some byte is
  // zero.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    // A high bit or a zero byte anywhere in the word ends the fast scan.
    if ((v & kHigh) || ((v - kOnes) & ~v & kHigh)) break;
  }
  while (i < n && p[i] != 0 && p[i] < 0x80) ++i;
  return i;
}

// ---------------------------------------------------------------------------
// TCSInfo

void TCodeToByte::Set(uint16_t code, uint8_t b) {
  // The high byte of a code picks a page of 256 bytes. An index of 0 means the code has no page
  // yet, so Set never writes page 0 and allocates a new page instead.
  uint16_t& page = index_[code >> 8];
  if (page == 0) {
    page = uint16_t(pages_.size());
    pages_.emplace_back();
  }
  pages_[page][code & 0xFF] = b;
}

// Keeps only page 0, which Set never writes, so every index points at it again.
void TCodeToByte::Clear() {
  index_.fill(0);
  pages_.resize(1);
}

// UnicodeKind and FromUTF are left as they were; LoadDefine sets the kind, and LoadTables rebuilds
// FromUTF.
void TCSInfo::Clear() {
  Name.clear();
  MimeName.clear();
  Description.clear();
  Aliases.clear();
  ToUTF.fill(0);
}

void TCSInfo::Load(const TIniFile& ini, std::string_view name) {
  LoadDefine(ini, name);
  LoadTables(ini.ReadString("ToUTF", name, ""));
}

// A Define value of the form "V1#description#aliases" fills both fields; any other form leaves
// them empty.
void TCSInfo::LoadDefine(const TIniFile& ini, std::string_view name) {
  Clear();
  UnicodeKind = ukTable;
  std::string define = ini.ReadString("Define", name, "");
  if (define.starts_with("V1#")) {
    std::string_view rest = std::string_view(define).substr(3);
    size_t hash = rest.find('#');
    if (hash != std::string::npos) {
      Description.assign(rest.substr(0, hash));
      Aliases.assign(rest.substr(hash + 1));
    }
  }
  Name.assign(name);
  // The first alias, or the whole alias list when it has no comma; with no aliases, the name is
  // empty.
  MimeName = Aliases.substr(0, Aliases.find(','));
}

void TCSInfo::LoadTables(std::string_view hex) {
  ToUTF.fill(0);
  // Each byte takes four hex digits, and a short string leaves the remaining bytes at 0, with no
  // character. For example, 8 digits fill only bytes 128 and 129.
  for (size_t b = 0; b < 128 && b * 4 + 4 <= hex.size(); ++b) {
    unsigned code = 0;
    for (size_t k = 0; k < 4; ++k) code = code * 16 + kHexDigit[(unsigned char)hex[b * 4 + k]];
    ToUTF[b] = uint16_t(code);
  }
  FromUTF.Clear();
  // Only codes of 128 and up can be written back, so an ASCII code stays with its own byte. Where
  // two bytes share a code, the later byte overwrites the earlier.
  for (int b = 0; b < 128; ++b)
    if (ToUTF[b] >= 128) FromUTF.Set(ToUTF[b], uint8_t(128 + b));  // the higher byte wins
}

// ---------------------------------------------------------------------------
// TCSInfos

TCSInfos::TCSInfos(const std::string& fileName) {
  auto fail = [] {
    throw Exception(Translate("CharsetsDatDoesntExists.Error",
                              "FEHLER! \"Charsets.dat\" nicht vorhanden bzw. nicht korrekt"));
  };
  // A missing file and a file without a Define section give the same error.
  if (!FileExistsChecked(fileName)) fail();
  const TIniFile ini(fileName);
  std::vector<std::string> names = ini.ReadSection("Define");
  if (names.empty()) fail();
  // 512 is the 128 codes times four hex digits of one complete table.
  toUtfText_.reserve(names.size() * 512);
  // The two added entries are the utf-7 and utf-8 charsets added after the loop.
  names_.Reserve(names.size() + 2);
  aliases_.Reserve(names.size() * 8);

  // One buffer for the keys and one for the tables: a start reads a hundred
  // aliases, and a string each cost more than the rest of their reading.
  std::string key, hex;
  // Reuses Key for every call; the returned reference holds only until the next call.
  auto lower = [&key](std::string_view s) -> const std::string& {
    key.assign(s);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return key;
  };
  // An alias that is empty after trimming is skipped.
  auto addAlias = [&](std::string_view alias, int index) {
    if (!lower(TrimmedView(alias)).empty()) aliases_.Add(key, index);
  };
  for (const std::string& name : names) {
    auto info = std::make_unique<TCSInfo>();
    info->LoadDefine(ini, name);
    // Only the hex text is kept here; Loaded parses it the first time the charset is used.
    if (!ini.ReadIfExists("ToUTF", name, hex)) hex.clear();
    toUtfSpans_.emplace_back(uint32_t(toUtfText_.size()), uint32_t(hex.size()));
    toUtfText_ += hex;
    int index = int(items_.size());
    size_t start = 0;
    const std::string& aliases = info->Aliases;
    // Start may reach one past the last comma, so the entry after it is read too; an empty one is
    // skipped by addAlias.
    while (start <= aliases.size() && !aliases.empty()) {
      size_t comma = aliases.find(',', start);
      if (comma == std::string::npos) comma = aliases.size();
      addAlias(std::string_view(aliases).substr(start, comma - start), index);
      start = comma + 1;
    }
    // Find looks in the aliases first, so a charset's name is reached here only when no alias of
    // any charset spells it.
    names_.Add(lower(name), index);
    items_.push_back(std::move(info));
  }
  // Utf-7 and then utf-8 are the last two items, and they get no span in toUtfSpans_.
  for (auto [name, kind, description] :
       {std::tuple{"utf-7", TCSInfo::ukUtf7, "Unicode (7-Bit)"},
        std::tuple{"utf-8", TCSInfo::ukUtf8, "Unicode (8-Bit)"}}) {
    auto info = std::make_unique<TCSInfo>();
    info->UnicodeKind = kind;
    info->Name = info->MimeName = info->Aliases = name;
    info->Description = description;
    int index = int(items_.size());
    addAlias(name, index);
    names_.Add(name, index);
    items_.push_back(std::move(info));
  }
  for (const auto& kv : ini.ReadSectionValues("Sets"))
    if (!kv.second.empty()) Sets.push_back(kv.second);
  // The Unicode charsets have no tables to read.
  tablesRead_.assign(items_.size(), 0);
  // Without this, Loaded would look for spans these two never got.
  tablesRead_[items_.size() - 1] = tablesRead_[items_.size() - 2] = 1;
}

TCSInfos::~TCSInfos() = default;

size_t TCSInfos::TNameIndex::SlotOf(std::string_view key) const {
  // The 32-bit FNV-1a hash. Probing goes forward one slot at a time from it, wrapping by the mask,
  // which needs a power-of-two table with at least one empty slot.
  uint32_t hash = 2166136261u;
  for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    // Stops at the key's own slot or at the first empty one, whose negative index means the key is
    // absent.
    if (slot.index < 0 || std::string_view(text_).substr(slot.start, slot.length) == key) return i;
  }
}

// For example, 100 keys give 256 slots. The slots are replaced only while nothing is stored,
// because this path does not rehash.
void TCSInfos::TNameIndex::Reserve(size_t keys) {
  size_t n = 64;
  while (n < keys * 2) n *= 2;
  if (used_ == 0 && n > slots_.size()) slots_.assign(n, Slot{});
  text_.reserve(keys * 12);
}

void TCSInfos::TNameIndex::Add(std::string_view key, int index) {
  // Keeps the table at most half full, so SlotOf always finds an empty slot. The old keys move to
  // their new slots by their offsets into text_, which itself stays as it is.
  if ((used_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{});
    for (const Slot& slot : old)
      if (slot.index >= 0)
        slots_[SlotOf(std::string_view(text_).substr(slot.start, slot.length))] = slot;
  }
  Slot& slot = slots_[SlotOf(key)];
  if (slot.index >= 0) return;  // the first entry of a key wins
  slot = {uint32_t(text_.size()), uint32_t(key.size()), index};
  text_ += key;
  ++used_;
}

int TCSInfos::TNameIndex::Find(std::string_view key) const {
  // With no slots yet there is nothing to probe, so the answer is -1.
  return slots_.empty() ? -1 : slots_[SlotOf(key)].index;
}

const TCSInfo& TCSInfos::Loaded(size_t i) const {
  // Tables are parsed on the first request even through this const call, and each index is parsed
  // once.
  TCSInfo& info = *items_[i];
  if (!tablesRead_[i]) {
    const auto [start, length] = toUtfSpans_[i];
    info.LoadTables(std::string_view(toUtfText_).substr(start, length));
    tablesRead_[i] = 1;
  }
  return info;
}

int TCSInfos::Find(std::string_view name) const {
  // A small ring of recent lookups, matched by exact spelling, so "UTF-8" and "utf-8" take
  // separate entries. Misses are kept too, as -1.
  for (const auto& [recentName, index] : recent_)
    if (recentName == name) return index;
  std::string key = Lower(name);
  int index = -1;
  index = aliases_.Find(key);
  if (index < 0) index = names_.Find(key);
  // Overwrites the oldest entry.
  recent_[recentNext_] = {std::string(name), index};
  recentNext_ = (recentNext_ + 1) % recent_.size();
  return index;
}

int TCSInfos::IndexOf(std::string_view name) const {
  int i = Find(name);
  // An unknown name gives 0, the first charset of the file.
  return i < 0 ? 0 : i;
}

bool TCSInfos::Known(std::string_view name) const { return Find(name) >= 0; }

const TCSInfos::PairTable& TCSInfos::Pair(int from, int to) const {
  // A key stays unique only while To is below 4096. LastPair_ answers a repeated pair without the
  // map lookup.
  const int key = from * 4096 + to;
  if (key == lastPairKey_) return *lastPair_;
  auto& slot = pairs_[key];
  if (!slot) {
    slot = std::make_unique<PairTable>();
    const TCSInfo& src = Loaded(size_t(from));
    const TCSInfo& dst = Loaded(size_t(to));
    for (int b = 0; b < 256; ++b) {
      uint16_t code = b < 128 ? uint16_t(b) : src.ToUTF[size_t(b - 128)];
      uint8_t out = dst.ByteOf(code);
      // A lost byte has no code in the source or no byte in the target. The map writes it as "?",
      // and a NUL byte is lost as well, because its code is 0.
      bool lost = code == 0 || out == 0;
      slot->map[size_t(b)] = lost ? uint8_t('?') : out;
      slot->lost[size_t(b)] = lost;
    }
    slot->asciiSame = true;
    // Byte 0 is left out because the ASCII scan stops at NUL anyway. When every other ASCII byte
    // maps to itself, ConvertByIndex copies ASCII runs without looking each byte up.
    for (int b = 1; b < 128; ++b)
      if (slot->map[size_t(b)] != b || slot->lost[size_t(b)]) slot->asciiSame = false;
  }
  lastPairKey_ = key;
  lastPair_ = slot.get();
  return *slot;
}

// The first call loads the file, finds utf-8 and registers the converters to and from the internal
// charset. Every later call returns the same tables.
TCSInfos& GetCSInfos() {
  if (!gCSInfos) {
    std::string path = ShippedFile("charsets.dat");
    try {
      gCSInfos = std::make_unique<TCSInfos>(path);
    } catch (const Exception& e) {
      // A missing file says where it was looked for: an installed program
      // looks elsewhere than a portable one.
      if (FileExistsChecked(path)) throw;
      throw Exception(std::string(e.what()) + " (" + ShippedFileFolders() + ")");
    }
    gUtf8Index = gCSInfos->IndexOf("utf-8");
    SetInternalCharsetConverters(InternalFromUtf8, InternalToUtf8);
  }
  return *gCSInfos;
}

bool CharsetTablesLoaded() { return gCSInfos != nullptr; }

int InternalCharsetIndex() { return gInternalIndex; }

// Returns utf-8 only for text with at least one 8-bit byte whose rest is clean UTF-8; any other
// text, pure ASCII included, gives 0.
int UndeclaredCharset(std::string_view bytes) {
  GetCSInfos();  // finds the index of utf-8
  const size_t ascii = AsciiPrefixLength(bytes);
  return ascii < bytes.size() && IsCleanUtf8(bytes.substr(ascii)) ? gUtf8Index : 0;
}

void SelectInternalCharset(std::string_view name) { gInternalIndex = GetCSInfos().IndexOf(name); }

// ---------------------------------------------------------------------------
// TCharsets

TCharsets::TCharsets(std::string_view source, std::string_view allowed) {
  Source = std::string(source);
  SourceIndex = GetCSInfos().IndexOf(source);
  SetAllowed(allowed);
}

// Converts the whole text only to learn whether anything was lost, and looks the charset up again
// by its name.
bool TCharsets::Holds(const TCSInfo& charset, std::string_view text) const {
  bool lossy = false;
  ConvertByIndex(text, SourceIndex, GetCSInfos().IndexOf(charset.Name), lossy);
  return !lossy;
}

void TCharsets::SetSource(std::string_view name) {
  // An empty name keeps the previous source.
  if (name.empty()) return;
  Source = std::string(name);
  SourceIndex = GetCSInfos().IndexOf(name);
}

void TCharsets::SetAllowed(std::string_view list) {
  // An empty list keeps the previous allowed charsets.
  if (list.empty()) return;
  Allowed = std::string(list);
  const TCSInfos& infos = GetCSInfos();
  // A profile's few lists come again with every message (the table is read
  // once, so a list always gives the same indexes): they are kept.
  thread_local std::array<std::pair<std::string, std::vector<int32_t>>, 4> known;
  thread_local size_t knownNext = 0;
  for (const auto& [text, indexes] : known)
    if (!text.empty() && text == list) {
      AllowedIndexes = indexes;
      return;
    }
  AllowedIndexes.clear();
  AllowedIndexes.reserve(size_t(std::count(list.begin(), list.end(), ',')) + 1);
  size_t start = 0;
  while (true) {
    size_t comma = list.find(',', start);
    std::string_view entry =
        list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Each entry is trimmed, and an unknown name becomes index 0. For example, "a, b" looks up "a"
    // and "b".
    AllowedIndexes.push_back(infos.IndexOf(TrimmedView(entry)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  known[knownNext] = {std::string(list), AllowedIndexes};
  knownNext = (knownNext + 1) % known.size();
}

// Returns the first allowed charset, in list order, that holds every non-ASCII character of the
// text; a Unicode charset holds them all.
const TCSInfo& TCharsets::BestCharset(std::string_view text) const {
  const TCSInfos& infos = GetCSInfos();
  auto valid = [&infos](int32_t i) { return i >= 0 && i < infos.Count(); };
  const auto first = std::find_if(AllowedIndexes.begin(), AllowedIndexes.end(), valid);
  // With no valid allowed index, the result is the first charset of the file.
  if (first == AllowedIndexes.end()) return *infos.Items(0);
  const TCSInfo* source = infos.Items(valid(SourceIndex) ? SourceIndex : 0);

  // Pure ASCII never removes a candidate; only the rest is decoded (and only
  // then are the candidates' tables needed).
  size_t ascii = source->UnicodeKind == TCSInfo::ukUtf7 ? 0 : AsciiPrefixLength(text);
  if (ascii == text.size()) return *infos.Items(*first);
  const TCSInfo* fallback = infos.Items(0);
  std::vector<const TCSInfo*> candidates;
  candidates.reserve(AllowedIndexes.size());
  for (int32_t i : AllowedIndexes)
    if (const TCSInfo* info = infos.Items(i)) candidates.push_back(info);
  bool settled = false;
  DecodeWith(text.substr(ascii), *source, [&](uint16_t code) {
    // A code below 128 keeps every candidate.
    if (code < 128 || settled) return;
    size_t kept = 0;
    for (const TCSInfo* c : candidates)
      if (c->UnicodeKind != TCSInfo::ukTable || c->ByteOf(code) != 0) candidates[kept++] = c;
    candidates.resize(kept);
    // Once the first candidate left is a Unicode charset (or none is left),
    // nothing can change the answer.
    settled = candidates.empty() || candidates.front()->UnicodeKind != TCSInfo::ukTable;
  });
  // When no candidate is left, the answer is the first charset of the file, even if it is not
  // allowed.
  return candidates.empty() ? *fallback : *candidates.front();
}

std::u16string TCharsets::Decode(std::string_view text, const TCSInfo& charset) {
  std::u16string out;
  out.reserve(text.size());
  // A broken character decodes to 0.
  DecodeWith(text, charset, [&out](uint16_t code) { out += char16_t(code); });
  return out;
}

std::string TCharsets::Encode(std::u16string_view ucs2, const TCSInfo& charset, bool& lossy) {
  std::string out;
  out.reserve(ucs2.size());
  Encoder enc(charset, out, lossy);
  for (char16_t c : ucs2) enc.Put(uint16_t(c));
  enc.Finish();
  return out;
}

// ---------------------------------------------------------------------------
// Conversion

std::string ConvertByIndex(std::string_view text, int from, int to, bool& lossy) {
  const TCSInfos& infos = GetCSInfos();
  const TCSInfo* src = infos.Items(from);
  const TCSInfo* dst = infos.Items(to);
  // An invalid index falls back to charset 0, and the pair key below uses that index too.
  if (!src) src = infos.Items(from = 0);
  if (!dst) dst = infos.Items(to = 0);
  const bool utf7 = src->UnicodeKind == TCSInfo::ukUtf7 || dst->UnicodeKind == TCSInfo::ukUtf7;
  // ASCII without NUL means the same in every charset but UTF-7.
  const size_t ascii = utf7 ? 0 : AsciiPrefixLength(text);
  // Text that is all ASCII is copied unchanged, and Lossy is not touched.
  if (ascii == text.size()) return std::string(text);

  std::string out;
  if (src->UnicodeKind == TCSInfo::ukTable && dst->UnicodeKind == TCSInfo::ukTable) {
    const TCSInfos::PairTable& pair = infos.Pair(from, to);
    // Table to table goes byte for byte, so the output has the input's length.
    out.resize(text.size());
    bool lost = false;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::memcpy(out.data(), in, ascii);
    for (size_t i = ascii; i < text.size();) {
      out[i] = char(pair.map[in[i]]);
      lost |= pair.lost[in[i]];
      ++i;
      if (pair.asciiSame) {
        const size_t run = AsciiPrefixLength(text.substr(i));
        std::memcpy(out.data() + i, in + i, run);
        i += run;
      }
    }
    lossy |= lost;
    return out;
  }
  if (src->UnicodeKind == TCSInfo::ukUtf8) {
    // UTF-8 to UTF-8 is copied only when it is clean; otherwise it goes through the Encoder, which
    // turns broken sequences into "?".
    if (from == to && IsCleanUtf8(text.substr(ascii))) return std::string(text);
    if (dst->UnicodeKind == TCSInfo::ukTable) return Utf8ToTable(text, ascii, *dst, lossy);
  }
  if (src->UnicodeKind == TCSInfo::ukTable && dst->UnicodeKind == TCSInfo::ukUtf8 &&
      !HasSurrogates(*src))
    return TableToUtf8(text, ascii, src->ToUTF, lossy);

  out.reserve(text.size() + text.size() / 4);
  out.append(text.data(), ascii);
  Encoder enc(*dst, out, lossy);
  // The general path: the source decodes to 16-bit codes, and the Encoder writes them in the
  // target charset.
  DecodeWith(text.substr(ascii), *src, [&enc](uint16_t code) { enc.Put(code); });
  enc.Finish();
  return out;
}

// ---------------------------------------------------------------------------
// Files people write with an editor

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The charset a file of these bytes was saved in.
int EditorFileCharset(std::string_view bytes) {
  const TCSInfos& infos = GetCSInfos();
  const size_t ascii = AsciiPrefixLength(bytes);
  if (ascii < bytes.size() && IsCleanUtf8(bytes.substr(ascii))) return gUtf8Index;
  const int internal = InternalCharsetIndex();
  const TCSInfo* cs = infos.Items(internal);
  // Text saved on Windows, where no editor wrote utf-8.
  return cs && cs->UnicodeKind == TCSInfo::ukUtf8 ? 0 : internal;
}

// The codes of the bytes 128..255 of a table charset as editor files read
// them: a byte the charset has no character for (windows-1252's 81, 8D, 8F,
// 90, 9D) stands for the code of its own number, as in ISO-8859-1, unless
// that code has a byte of its own. So such a byte passes through UTF-8 and
// comes back unchanged instead of turning into "?".
std::array<uint16_t, 128> EditorCodes(const TCSInfo& cs) {
  // For example, when byte 0x81 has no code and code 0x81 has no byte of its own, codes[1] becomes
  // 0x81.
  std::array<uint16_t, 128> codes = cs.ToUTF;
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == 0 && cs.ByteOf(uint16_t(0x80 + i)) == 0) codes[i] = uint16_t(0x80 + i);
  return codes;
}

// Editor text from one charset into another (at most one of them a table).
std::string EditorConvert(std::string_view text, int from, int to) {
  if (from == to) return std::string(text);
  const TCSInfos& infos = GetCSInfos();
  const TCSInfo* src = infos.Items(from);
  const TCSInfo* dst = infos.Items(to);
  bool lossy = false;
  if (src && dst && src->UnicodeKind == TCSInfo::ukTable && dst->UnicodeKind == TCSInfo::ukUtf8 &&
      !HasSurrogates(*src))
    return TableToUtf8(text, AsciiPrefixLength(text), EditorCodes(*src), lossy);
  // Extra lets characters U+0080..U+00FF return to the unassigned bytes they came from.
  if (src && dst && src->UnicodeKind == TCSInfo::ukUtf8 && dst->UnicodeKind == TCSInfo::ukTable) {
    const std::array<uint16_t, 128> codes = EditorCodes(*dst);
    return Utf8ToTable(text, AsciiPrefixLength(text), *dst, lossy, &codes);
  }
  // Other pairs, and charsets missing from the tables, use the ordinary conversion.
  return ConvertByIndex(text, from, to, lossy);
}

}  // namespace

TEditorEncoding EditorTextEncoding(std::string_view file) {
  // A file of plain ASCII was as much UTF-8 as anything else: new characters
  // go in as a Linux editor would write them.
  if (AsciiPrefixLength(file) == file.size()) return {gUtf8Index, false};
  const int charset = EditorFileCharset(file);
  // The byte order mark is reported only for files read as UTF-8 that begin with it.
  return {charset, charset == gUtf8Index && file.starts_with(kUtf8Mark)};
}

std::string ConvertKeepingUnassigned(std::string_view text, int from, int to) {
  return EditorConvert(text, from, to);
}

std::string EditorTextToInternal(std::string bytes) {
  // Pure ASCII is returned as it is.
  if (AsciiPrefixLength(bytes) == bytes.size()) return bytes;
  const int from = EditorFileCharset(bytes);
  // The mark is removed only when the file is read as UTF-8, so it never reaches the converted
  // text.
  if (from == gUtf8Index && bytes.starts_with(kUtf8Mark)) bytes.erase(0, kUtf8Mark.size());
  const int to = InternalCharsetIndex();
  if (from == to) return bytes;
  return EditorConvert(bytes, from, to);
}

std::string InternalToEditorText(std::string_view text, const TEditorEncoding& encoding) {
  return EditorConvert(text, InternalCharsetIndex(), encoding.charset);
}

std::string InternalToEditorText(std::string_view text, std::string_view file) {
  const TEditorEncoding encoding = EditorTextEncoding(file);
  // The mark is written again only when the file had it; a pure-ASCII file gets UTF-8 without one.
  std::string out(encoding.byteOrderMark ? kUtf8Mark : std::string_view());
  return out.append(InternalToEditorText(text, encoding));
}

// ---------------------------------------------------------------------------
// Charsets beyond the tables

std::string IconvCharsetName(std::string_view label) {
  // Trims and lower-cases the label; the "-i" and "-e" forms of the four listed names become the
  // base name. For example, "ISO-8859-8-I" becomes "iso-8859-8".
  std::string name = LowerCase(Trim(std::string(label)));
  for (const char* base : {"iso-8859-8", "iso-8859-6", "iso_8859-8", "iso_8859-6"})
    for (const char* suffix : {"-i", "-e"})
      if (name == std::string(base) + suffix) return base;
  return name;
}

bool ConvertWithIconv(std::string_view text, std::string_view from, std::string_view to,
                      std::string& out) {
  // Iconv_open takes the target first and the source second; a name iconv does not know fails
  // here.
  iconv_t cd = iconv_open(IconvCharsetName(to).c_str(), IconvCharsetName(from).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(text.size() * 4 + 16, '\0');
  // Iconv takes a non-const input pointer but does not write through it. It advances in and inLeft
  // as it consumes the input.
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  size_t used = 0;
  bool ok = true;
  // Shift sequences (iso-2022-*) may outgrow any fixed share: the output
  // grows until the text and the final shift fit.
  for (bool flushing = false;;) {
    char* dst = out.data() + used;
    size_t outLeft = out.size() - used;
    const size_t done = flushing ? iconv(cd, nullptr, nullptr, &dst, &outLeft)
                                 : iconv(cd, &in, &inLeft, &dst, &outLeft);
    // Used counts everything written so far, even after E2BIG, so the next call goes on from where
    // the last one stopped.
    used = out.size() - outLeft;
    if (done == static_cast<size_t>(-1) && errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // Any error other than a full output, such as an invalid or incomplete sequence, ends the
    // conversion as failed.
    if (done == static_cast<size_t>(-1)) ok = false;
    if (!ok || flushing) break;
    flushing = true;
  }
  iconv_close(cd);
  out.resize(used);
  // Succeeds only when all input was consumed; Out keeps what was converted even on failure.
  return ok && inLeft == 0;
}

bool AsciiCompatibleCharset(std::string_view label) {
  // Empty labels and names the tables know count as compatible without asking iconv.
  if (label.empty() || GetCSInfos().Known(label)) return true;
  // Results are kept for the whole process by iconv name, and the mutex guards the map between
  // threads.
  static std::mutex mutex;
  static std::map<std::string, bool> known;
  const std::string name = IconvCharsetName(label);
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = known.find(name); it != known.end()) return it->second;
  // Its spelling of a few ASCII characters; an announcer before them (as
  // iso-2022-kr writes) does not count.
  static constexpr std::string_view kSample = "Az09 ->.\r\n";
  std::string out;
  // A charset iconv cannot convert to counts as compatible. Otherwise the sample must appear
  // unchanged somewhere in the output, so bytes before it do not matter.
  const bool compatible = !ConvertWithIconv(kSample, "utf-8", name, out) ||
                          out.find(kSample) != std::string::npos;
  known.emplace(name, compatible);
  return compatible;
}

bool HasShiftStates(std::string_view label) {
  return StartsText("iso-2022", label) || StartsText("hz", label);
}

// Reports the state in force at the end of Text.
TShiftMarks LastShiftMarks(std::string_view label, std::string_view text) {
  TShiftMarks marks;
  if (StartsText("hz", label)) {
    // In hz, "~{" shifts out and "~}" shifts back. The byte after any "~" is skipped, so "~~"
    // changes nothing.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != '~') continue;
      if (text[i + 1] == '{') marks.shiftOut = 1;
      else if (text[i + 1] == '}') marks.shiftOut = 0;
      ++i;  // "~~" is a tilde
    }
    return marks;
  }
  // SO and SI switch shiftOut, and the last escape that designates a set to G0 is kept with its
  // bytes.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\x0E') {
      marks.shiftOut = 1;
    } else if (c == '\x0F') {
      marks.shiftOut = 0;
    } else if (c == '\x1B' && i + 2 < text.size()) {
      // ESC ( F designates a one-byte set to G0, ESC $ F and ESC $ ( F a
      // two-byte one; ESC $ ) F only designates G1, which SO brings in.
      if (text[i + 1] == '(') {
        // ESC ( F: three bytes.
        marks.g0 = text.substr(i, 3);
      } else if (text[i + 1] == '$') {
        const char f = text[i + 2];
        // ESC $ ( F takes four bytes, and ESC $ F takes three. Designations to G1..G3 leave g0 as
        // it was.
        if (f == '(' && i + 3 < text.size())
          marks.g0 = text.substr(i, 4);
        else if (f != ')' && f != '*' && f != '+')
          marks.g0 = text.substr(i, 3);
      }
    }
  }
  return marks;
}

// Reset holds the bytes that return to the initial state, and Resume holds those that bring the
// state back.
TShiftState ShiftStateOf(std::string_view label, const TShiftMarks& marks) {
  TShiftState state;
  const bool hz = StartsText("hz", label);
  if (marks.shiftOut == 1) {
    state.reset = hz ? "~}" : "\x0F";
    state.resume = hz ? "~{" : "\x0E";
  }
  // For example, text whose last designation is ESC $ B gets the reset ESC ( B and the resume ESC
  // $ B, each after any SI or SO. Hz text never gets a designation.
  if (!hz && !marks.g0.empty() && marks.g0 != "\x1B(B") {
    state.reset += "\x1B(B";
    state.resume += marks.g0;
  }
  return state;
}
