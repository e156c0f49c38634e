#include "uHeaderCoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "SysUtils.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeBase64Table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[size_t(uint8_t(kBase64[i]))] = int8_t(i);
  return t;
}
constexpr std::array<int8_t, 256> kBase64Value = MakeBase64Table();

constexpr std::array<bool, 256> MakeQPPlainTable() {
  std::array<bool, 256> t{};
  for (int c = ' '; c < 0x7F; ++c) t[size_t(c)] = c != '=' && c != 'F';
  return t;
}
constexpr std::array<bool, 256> kQPPlain = MakeQPPlainTable();

// Hex digit of either case, -1 for anything else.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Has8Bit(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// ASCII spellings of the windows-1252 positions 128..255.
constexpr const char* kAsciiOf[128] = {
    "Euro", "?",    ",",  "f",     "\"",   "...", "#",    "#",     "^",  "o/oo", "S",   "<",
    "CE",   "?",    "?",  "?",     "?",    "'",   "'",    "\"",    "\"", "*",    "-",   "-",
    "~",    "TM",   "s",  ">",     "oe",   "?",   "?",    "Y",     " ",  "i",    "C",   "Pfund",
    "Whrg", "Yen",  "|",  "Par.",  "\"",   "(c)", "?",    "<<",    "?",  "-",    "(R)", "-",
    "Gr.",  "+/-",  "^2", "^3",    "'",    "?",   "?",    "*",     "?",  "^1",   "*",   ">>",
    "1/4",  "1/2",  "3/4", "?",    "A",    "A",   "A",    "A",     "Ae", "A",    "AE",  "C",
    "E",    "E",    "E",  "E",     "I",    "I",   "I",    "I",     "D",  "N",    "O",   "O",
    "O",    "O",    "Oe", "x",     "DS",   "U",   "U",    "U",     "Ue", "Y",    "?",   "ss",
    "a",    "a",    "a",  "a",     "ae",   "a",   "ae",   "c",     "e",  "e",    "e",   "e",
    "i",    "i",    "i",  "i",     "d",    "n",   "o",    "o",     "o",  "o",    "oe",  "/",
    "ds",   "u",    "u",  "u",     "ue",   "y",   "t",    "y"};

// Codes of the windows-1252 bytes 128..159 (0 = unassigned).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The spelling of one character code: Latin-1 codes (and C1 codes, read as
// the windows-1252 bytes they usually are) by their position, the other
// windows-1252 characters by their byte, anything else "?".
const char* AsciiOfCode(uint16_t code, bool& known) {
  if (code >= 0x80 && code <= 0xFF) return kAsciiOf[code - 0x80];
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == code && code != 0) return kAsciiOf[i];
  known = false;
  return "?";
}

// Bytes of the character at I in a text of the source charset: UTF-8
// characters are taken whole (the lead byte's high bits give the length),
// any other charset counts bytes.
size_t CharLength(std::string_view s, size_t i, bool utf8) {
  unsigned char c = s[i];
  size_t len = 1;
  if (utf8 && c >= 0x80) len = (c & 0xF0) == 0xE0 ? 3 : (c & 0xF0) == 0xF0 ? 4 : 2;
  return std::min(len, s.size() - i);
}

// The text, in charset From, converted into charset To and written in the Q
// form.
std::string QEncodeText(std::string_view text, int from, int to) {
  bool lossy = false;
  std::string converted = ConvertByIndex(text, from, to, lossy);
  std::string out;
  out.reserve(converted.size() * 3);
  for (unsigned char c : converted) out += QEncodeChar(c);
  return out;
}

// Decoded text of an encoded word: line breaks and NUL bytes would split or
// cut the header line they are written into, so they become blanks.
void NeutraliseControls(std::string& s) {
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
}

void ToCharset(int target, std::string_view fromCharset, std::string& result, bool& ok) {
  if (fromCharset.empty()) return;
  bool lossy = false;
  result = ConvertByIndex(result, GetCSInfos().IndexOf(fromCharset), target, lossy);
  ok = !lossy;
}

void ToInternal(const TCharsets& charsets, std::string_view fromCharset, std::string& result,
                bool& ok) {
  ToCharset(charsets.SourceIndex, fromCharset, result, ok);
}

}  // namespace

uint8_t HexPairToByte(std::string_view two) {
  if (two.size() < 2) return 0;
  const char* a = two[0] ? std::strchr(kHex, two[0]) : nullptr;
  const char* b = two[1] ? std::strchr(kHex, two[1]) : nullptr;
  if (!a || !b) return 0;
  return uint8_t((a - kHex) * 16 + (b - kHex));
}

std::string ByteToHex(uint8_t b) { return {kHex[b >> 4], kHex[b & 15]}; }

void ConvertCharset(const TCharsets& /*charsets*/, std::string_view text,
                    std::string_view fromCharset, std::string& result, bool& lossy,
                    std::string_view toCharset) {
  const TCSInfos& infos = GetCSInfos();
  lossy = false;
  result = ConvertByIndex(text, infos.IndexOf(fromCharset), infos.IndexOf(toCharset), lossy);
}

// ---------------------------------------------------------------------------
// Quoted-printable

std::string DecodeQuotedPrintableBytes(std::string_view text, bool underscoreIsBlank) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Copy the plain stretch up to the next "=" (or "_") in one go.
    size_t next = i;
    if (underscoreIsBlank) {
      while (next < n && text[next] != '=' && text[next] != '_') ++next;
    } else {
      const void* hit = std::memchr(text.data() + i, '=', n - i);
      next = hit ? size_t(static_cast<const char*>(hit) - text.data()) : n;
    }
    out.append(text.data() + i, next - i);
    if (next >= n) break;
    i = next;
    if (text[i] == '_') {
      out += ' ';
      ++i;
      continue;
    }
    // "=", optional blanks, then a line end: a soft line break.
    size_t k = i + 1;
    while (k < n && (text[k] == ' ' || text[k] == '\t')) ++k;
    if (k < n && text[k] == '\n') {
      i = k + 1;
      continue;
    }
    if (k + 1 < n && text[k] == '\r' && text[k + 1] == '\n') {
      i = k + 2;
      continue;
    }
    int hi = i + 1 < n ? HexValue(text[i + 1]) : -1;
    int lo = i + 2 < n ? HexValue(text[i + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      out += char(hi * 16 + lo);
      i += 3;
    } else {
      out += '=';  // not an escape: kept as written
      ++i;
    }
  }
  return out;
}

void DecodeQuotedPrintable(const TCharsets& charsets, std::string_view text,
                           std::string_view fromCharset, std::string& result, bool& ok,
                           bool underscoreIsBlank) {
  result = DecodeQuotedPrintableBytes(text, underscoreIsBlank);
  ToInternal(charsets, fromCharset, result, ok);
}

std::string EncodeQuotedPrintable(std::string_view text, bool softBreaks) {
  const size_t n = text.size();
  std::string out(n + n / 8 + 16, '\0');
  size_t pos = 0;
  size_t col = 0;  // output columns of the current line
  for (size_t i = 0; i < n; ++i) {
    // Room for a soft break and one escape.
    if (pos + 6 > out.size()) out.resize(out.size() * 2);
    char* o = out.data() + pos;
    const unsigned char c = text[i];
    // Printable ASCII other than "=" and "F", well inside the line: as it is.
    if (kQPPlain[c] && (col < 74 || !softBreaks) &&
        (c != ' ' || (i + 1 < n && text[i + 1] != '\r' && text[i + 1] != '\n'))) {
      *o = char(c);
      ++pos;
      ++col;
      continue;
    }
    if (c == '\r' || c == '\n') {
      *o = char(c);
      ++pos;
      col = 0;
      continue;
    }
    const bool lineEnds = i + 1 == n || text[i + 1] == '\r' || text[i + 1] == '\n';
    bool encode = c == '=' || c >= 0x80 || c < 0x20 || (c == ' ' && lineEnds) ||
                  (c == 'F' && (i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r'));
    if (softBreaks) {
      // A soft break needs a column for its "="; the last piece of a line
      // may use the 76th column itself.
      size_t width = encode ? 3 : 1;
      if (col + width > (lineEnds ? 76u : 75u)) {
        std::memcpy(o, "=\r\n", 3);
        o += 3;
        pos += 3;
        col = 0;
        encode = encode || c == 'F';  // "From " must not start a line
      }
    }
    if (encode) {
      o[0] = '=';
      o[1] = kHex[c >> 4];
      o[2] = kHex[c & 15];
      pos += 3;
      col += 3;
    } else {
      *o = char(c);
      ++pos;
      ++col;
    }
  }
  out.resize(pos);
  return out;
}

// ---------------------------------------------------------------------------
// Base64

std::string DecodeBase64Bytes(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  uint32_t acc = 0;
  int have = 0;
  while (p < end) {
    if (have == 0) {
      // Whole groups of four valid characters, the usual case between line ends.
      while (end - p >= 4) {
        int32_t a = kBase64Value[p[0]], b = kBase64Value[p[1]], c = kBase64Value[p[2]],
                d = kBase64Value[p[3]];
        if ((a | b | c | d) < 0) break;
        uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        o[0] = char(v >> 16);
        o[1] = char(v >> 8);
        o[2] = char(v);
        o += 3;
        p += 4;
      }
      if (p >= end) break;
    }
    int v = kBase64Value[*p++];
    if (v < 0) continue;  // line ends, padding and anything else are skipped
    acc = acc << 6 | uint32_t(v);
    if (++have == 4) {
      o[0] = char(acc >> 16);
      o[1] = char(acc >> 8);
      o[2] = char(acc);
      o += 3;
      have = 0;
      acc = 0;
    }
  }
  if (have == 2) {
    *o++ = char(acc >> 4);
  } else if (have == 3) {
    *o++ = char(acc >> 10);
    *o++ = char(acc >> 2);
  }
  out.resize(size_t(o - out.data()));
  return out;
}

std::string DecodeUuencodeBytes(std::string_view text, bool& ok) {
  ok = false;
  std::string out;
  size_t pos = 0;
  auto nextLine = [&](std::string_view& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    return true;
  };
  std::string_view line;
  while (nextLine(line))
    if (line.size() > 6 && line.substr(0, 6) == "begin " && line[6] >= '0' && line[6] <= '7') {
      ok = true;
      break;
    }
  if (!ok) return out;
  auto value = [](char c) { return uint32_t(uint8_t(c) - 32) & 63; };
  while (nextLine(line)) {
    if (TrimRight(line) == "end") break;
    if (line.empty()) continue;
    size_t count = value(line[0]);
    for (size_t k = 1; count > 0 && out.size() < text.size(); k += 4) {
      uint32_t group = 0;
      for (size_t m = 0; m < 4; ++m)
        group = group << 6 | (k + m < line.size() ? value(line[k + m]) : 0);
      for (int shift = 16; shift >= 0 && count > 0 && out.size() < text.size(); shift -= 8, --count)
        out += char(group >> shift);
    }
  }
  return out;
}

void DecodeBase64(const TCharsets& charsets, std::string_view text, std::string_view fromCharset,
                  std::string& result, bool& ok) {
  result = DecodeBase64Bytes(text);
  ToInternal(charsets, fromCharset, result, ok);
}

std::string EncodeBase64(std::string_view text) {
  const size_t n = text.size();
  const size_t chars = (n + 2) / 3 * 4;
  const size_t breaks = chars ? (chars - 1) / 76 : 0;
  std::string out(chars + 2 * breaks, '\0');
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t col = 0;
  for (size_t i = 0; i < n; i += 3) {
    if (col == 76) {
      *o++ = '\r';
      *o++ = '\n';
      col = 0;
    }
    uint32_t v = uint32_t(p[i]) << 16;
    if (i + 1 < n) v |= uint32_t(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    o[0] = kBase64[v >> 18];
    o[1] = kBase64[(v >> 12) & 63];
    o[2] = i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
    o[3] = i + 2 < n ? kBase64[v & 63] : '=';
    o += 4;
    col += 4;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Transliteration

std::string TransliterateToAscii(std::string_view text) {
  bool complete = true;
  return TransliterateToAscii(text, InternalCharsetIndex(), complete);
}

std::string TransliterateToAscii(std::string_view text, int charset, bool& complete) {
  complete = true;
  if (AsciiPrefixLength(text) == text.size()) return std::string(text);
  const TCSInfos& infos = GetCSInfos();
  const TCSInfo* internal = infos.Items(charset);
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  if (!internal || internal->UnicodeKind == TCSInfo::ukTable) {
    // 8-bit internal charsets: each byte is one character.
    for (unsigned char c : text) {
      if (c < 0x80) {
        out += char(c);
      } else {
        uint16_t code = internal ? internal->ToUTF[c - 0x80] : c;
        out += code ? AsciiOfCode(code, complete) : kAsciiOf[c - 0x80];
      }
    }
    return out;
  }
  std::u16string codes = TCharsets::Decode(text, *internal);
  for (size_t i = 0; i < codes.size(); ++i) {
    uint16_t code = codes[i];
    if (code < 0x80 && code != 0) {
      out += char(code);
    } else {
      out += AsciiOfCode(code, complete);
      // A surrogate pair is one character.
      if (code >= 0xD800 && code <= 0xDBFF && i + 1 < codes.size() && codes[i + 1] >= 0xDC00 &&
          codes[i + 1] <= 0xDFFF)
        ++i;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Header fields

namespace {

// The decoder of header values; encoded words are converted into charset
// Target. Faithful is cleared when a word of a known charset stays as it is
// because Target lacks one of its characters. EndState tells whether the
// value ends with an encoded word (8), with white space after it or not.
std::string DecodeHeaderTo(std::string_view value, int target, bool* faithful,
                           int* endState = nullptr) {
  if (endState) *endState = 0;
  if (value.find('=') == std::string_view::npos) {
    // No encoded word: only the folds go.
    std::string out(value);
    std::erase_if(out, [](char c) { return c == '\r' || c == '\n'; });
    return out;
  }
  if (value.find("=?") == std::string_view::npos &&
      value.find_first_of("\r\n") == std::string_view::npos)
    return std::string(value);
  std::string out, raw, held, charset, encoded;
  out.reserve(value.size());
  char form = 'Q';
  int state = 0;
  auto isAlnum = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  // The raw text (with white space held before it) goes out unchanged.
  auto fail = [&] {
    out += held;
    out += raw;
    held.clear();
    raw.clear();
    state = 0;
  };
  auto complete = [&] {
    bool ok = GetCSInfos().Known(charset);
    std::string decoded;
    if (ok) {
      decoded = form == 'B' ? DecodeBase64Bytes(encoded) : DecodeQuotedPrintableBytes(encoded, true);
      ToCharset(target, charset, decoded, ok);
      if (!ok && faithful) *faithful = false;
    }
    if (!ok) return fail();
    NeutraliseControls(decoded);
    held.clear();  // white space between two encoded words disappears
    out += decoded;
    raw.clear();
    state = 8;
  };
  for (char ch : value) {
    const unsigned char c = ch;
    if (c == '\r' || c == '\n') continue;
    switch (state) {
      case 0:
        if (c == '=') {
          raw.assign(1, '=');
          state = 1;
        } else {
          out += ch;
        }
        break;
      case 1:
        if (c == '?') {
          raw += ch;
          state = 2;
        } else if (c == '=') {
          out += held;  // the first "=" was text; the second may start a word
          held.clear();
          out += '=';
        } else {
          raw += ch;
          fail();
        }
        break;
      case 2:
        raw += ch;
        if (isAlnum(c)) {
          charset.assign(1, ch);
          state = 3;
        } else {
          fail();
        }
        break;
      case 3:
        raw += ch;
        if (isAlnum(c) || c == '-' || c == '_') charset += ch;
        else if (c == '?') state = 4;
        else fail();
        break;
      case 4:
        raw += ch;
        if (c == 'B' || c == 'b' || c == 'Q' || c == 'q') {
          form = char(c & ~0x20);
          state = 5;
        } else {
          fail();
        }
        break;
      case 5:
        raw += ch;
        if (c == '?') {
          encoded.clear();
          state = 6;
        } else {
          fail();
        }
        break;
      case 6:
        raw += ch;
        // Raw 8-bit bytes in the text are the word's charset's bytes, as
        // readers take them.
        if (c == '?') state = 7;
        else encoded += ch;
        break;
      case 7:
        raw += ch;
        if (c == '=') complete();
        else fail();
        break;
      case 8:
        if (c == ' ' || c == '\t') {
          held += ch;
        } else if (c == '=') {
          raw.assign(1, '=');
          state = 1;
        } else {
          out += held;
          held.clear();
          out += ch;
          state = 0;
        }
        break;
    }
  }
  if (endState) *endState = state;
  out += held;
  out += raw;
  return out;
}

}  // namespace

std::string DecodeHeader(const TCharsets& charsets, std::string_view value) {
  return DecodeHeaderTo(value, charsets.SourceIndex, nullptr);
}

namespace {

bool IsCharsetNameChar(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '_';
}

// End of the encoded word that starts at P ("=?"), npos when none does.
size_t EncodedWordEnd(std::string_view v, size_t p) {
  size_t i = p + 2;
  if (i >= v.size() || !IsCharsetNameChar(v[i]) || v[i] == '-' || v[i] == '_')
    return std::string_view::npos;
  while (i < v.size() && IsCharsetNameChar(v[i])) ++i;
  if (i + 2 >= v.size() || v[i] != '?' || !std::strchr("BbQq", v[i + 1]) || v[i + 2] != '?')
    return std::string_view::npos;
  const size_t end = v.find('?', i + 3);
  if (end == std::string_view::npos || end + 1 >= v.size() || v[end + 1] != '=')
    return std::string_view::npos;
  return end + 2;
}

// Calls Text(piece) for each stretch outside the encoded words of V and
// Word(word) for each word, in order; stops with false when Text does.
template <class TextFn, class WordFn>
bool WalkWords(std::string_view v, TextFn&& text, WordFn&& word) {
  size_t from = 0;
  for (size_t p = v.find("=?"); p != std::string_view::npos; p = v.find("=?", p + 1)) {
    const size_t end = EncodedWordEnd(v, p);
    if (end == std::string_view::npos) continue;
    if (!text(v.substr(from, p - from))) return false;
    word(v.substr(p, end - p));
    from = end;
    p = end - 1;
  }
  return text(v.substr(from));
}

// How the raw 8-bit text of a stored value reads: UTF-8 when it is valid
// UTF-8, else in the charset the message declares when that decodes it
// (through the tables, or the C library for charsets they lack), else
// windows-1252 with its five unassigned bytes kept.
struct TRawReading {
  int table = -1;       // charset index; -1: none needed (ASCII) or the library
  std::string library;  // a charset only the C library knows
  bool keepUnassigned = false;
};

TRawReading ReadingOf(const TCharsets& charsets, std::string_view outside) {
  TRawReading r;
  if (!Has8Bit(outside)) return r;  // control bytes (a NUL) stay as they are
  const size_t ascii = AsciiPrefixLength(outside);
  const TCSInfos& infos = GetCSInfos();
  const int utf8 = infos.IndexOf("utf-8");
  outside.remove_prefix(ascii);
  std::string withoutNul;  // NUL bytes stay as they are, whatever the rest reads as
  if (outside.find('\0') != std::string_view::npos) {
    withoutNul.assign(outside);
    std::erase(withoutNul, '\0');
    outside = withoutNul;
  }
  if (IsCleanUtf8(outside)) {
    r.table = utf8;
    return r;
  }
  // A reading that gives C1 control codes (iso-8859-1 for the windows-1252
  // bytes that mailers write under that label) reads nothing a writer meant.
  auto readable = [](std::string_view u) {
    for (size_t p = u.find('\xC2'); p != std::string_view::npos; p = u.find('\xC2', p + 1))
      if (p + 1 < u.size() && static_cast<unsigned char>(u[p + 1]) < 0xA0) return false;
    return true;
  };
  const std::string& declared = charsets.DeclaredCharset;
  if (!declared.empty()) {
    std::string converted;
    if (infos.Known(declared)) {
      bool lossy = false;
      const int index = infos.IndexOf(declared);
      converted = ConvertByIndex(outside, index, utf8, lossy);
      if (!lossy && index != utf8 && readable(converted)) {
        r.table = index;
        return r;
      }
    } else if (ConvertWithIconv(outside, declared, "utf-8", converted) && readable(converted)) {
      r.library = declared;
      return r;
    }
  }
  r.table = infos.IndexOf("windows-1252");
  r.keepUnassigned = true;
  return r;
}

// Value with the raw text outside its encoded words in charset Target, the
// words as they stand; false where Target lacks a character of it.
bool RawTextTo(const TCharsets& charsets, std::string_view value, int target, std::string& out) {
  // Most lines are 7-bit: nothing in them to read.
  if (!Has8Bit(value)) {
    out.assign(value);
    return true;
  }
  std::string outside;
  WalkWords(value, [&](std::string_view t) { outside += t; return true; }, [](std::string_view) {});
  const TRawReading r = ReadingOf(charsets, outside);
  if ((r.table < 0 && r.library.empty()) || r.table == target) {
    out.assign(value);
    return true;
  }
  const int utf8 = GetCSInfos().IndexOf("utf-8");
  out.clear();
  out.reserve(value.size() + value.size() / 2);
  bool lossy = false;
  auto convert = [&](std::string_view t) {
    if (!Has8Bit(t)) {
      out += t;
      return true;
    }
    std::string u;
    if (!r.library.empty()) {
      if (!ConvertWithIconv(t, r.library, "utf-8", u)) return false;
    } else if (r.keepUnassigned) {
      u = ConvertKeepingUnassigned(t, r.table, utf8);
    } else {
      u = ConvertByIndex(t, r.table, utf8, lossy);
    }
    out += ConvertByIndex(u, utf8, target, lossy);
    return !lossy;
  };
  const bool whole = WalkWords(
      value,
      [&](std::string_view t) {
        // A NUL is no character to any converter: it stays as it is.
        for (size_t at = 0;;) {
          const size_t nul = t.find('\0', at);
          if (!convert(t.substr(at, nul == std::string_view::npos ? nul : nul - at))) return false;
          if (nul == std::string_view::npos) return true;
          out += '\0';
          at = nul + 1;
        }
      },
      [&](std::string_view w) { out += w; });
  return whole && !lossy;
}

// The value's raw text read into Target, or the value as it stands (Faithful
// cleared) where Target lacks one of its characters.
std::string ReadRawText(const TCharsets& charsets, std::string_view value, int target,
                        bool* faithful) {
  if (faithful) *faithful = true;
  std::string converted;
  if (!RawTextTo(charsets, value, target, converted)) {
    if (faithful) *faithful = false;
    converted.assign(value);
  }
  return converted;
}

}  // namespace

std::string DecodeStoredHeader(const TCharsets& charsets, std::string_view value, int target,
                               bool* faithful) {
  if (target < 0) target = charsets.SourceIndex;
  return DecodeHeaderTo(ReadRawText(charsets, value, target, faithful), target, faithful);
}

std::string ReadStoredHeaderText(const TCharsets& charsets, std::string_view value, int target,
                                 bool* faithful) {
  if (target < 0) target = charsets.SourceIndex;
  std::string converted = ReadRawText(charsets, value, target, faithful);
  std::erase_if(converted, [](char c) { return c == '\r' || c == '\n'; });
  return converted;
}

namespace {

// Whether Text holds a whole encoded word: "=?" charset "?" B or Q "?" text "?=".
bool HoldsEncodedWord(std::string_view text) {
  for (size_t p = text.find("=?"); p != std::string_view::npos; p = text.find("=?", p + 1)) {
    const size_t form = text.find('?', p + 2);
    if (form == std::string_view::npos || form + 2 >= text.size()) return false;
    const char how = text[form + 1];
    if (form == p + 2 || !how || !std::strchr("BbQq", how) || text[form + 2] != '?') continue;
    // The encoded text holds no "?": the first one must end the word.
    const size_t end = text.find('?', form + 3);
    if (end != std::string_view::npos && end + 1 < text.size() && text[end + 1] == '=') return true;
  }
  return false;
}

}  // namespace

std::string QEncodeChar(uint8_t b) {
  if (b == ' ') return "_";
  if ((b >= 33 && b <= 63 && b != '=' && b != '?') || (b >= 64 && b <= 127 && b != '_'))
    return std::string(1, char(b));
  return {'=', kHex[b >> 4], kHex[b & 15]};
}

namespace {

constexpr size_t kMaxLine = 76;  // RFC 2047's limit for a line with an encoded word

struct TWordCoder {
  int from = 0, to = 0;  // charsets of the text and of the words
  std::string prefix;    // "=?" + MIME name + "?Q?"
  bool utf8 = false;     // the text counts UTF-8 characters
};

// Text as encoded words behind Out, whose last line is Column long. Every
// character is encoded on its own, so that none is split between two words,
// and a word is closed and the line folded where the next character would
// pass the limit (an empty word helps nobody: the first character stays).
// Reserve is the width of what follows the last word on its line.
void AppendWords(const TWordCoder& coder, std::string& out, size_t& column, std::string_view text,
                 size_t reserve = 0) {
  out += coder.prefix;
  column += coder.prefix.size();
  bool wordHoldsText = false;
  for (size_t i = 0; i < text.size();) {
    const size_t len = CharLength(text, i, coder.utf8);
    const std::string piece = QEncodeText(text.substr(i, len), coder.from, coder.to);
    i += len;
    const size_t after = 2 + (i >= text.size() ? reserve : 0);
    if (after + column + piece.size() > kMaxLine && wordHoldsText) {
      out += "?=\r\n ";
      out += coder.prefix;
      column = 1 + coder.prefix.size();
    }
    out += piece;
    column += piece.size();
    wordHoldsText = true;
  }
  out += "?=";
  column += 2;
}

std::string EncodePhrase(const TWordCoder& coder, std::string_view value, size_t column,
                         std::string_view innerLead) {
  size_t first = 0, last = 0;
  bool found = false;
  for (size_t i = 0; i < value.size(); ++i) {
    if (static_cast<unsigned char>(value[i]) >= 0x80) {
      if (!found) first = i;
      last = i;
      found = true;
    }
  }
  if (!found) return std::string(value);
  size_t blank = value.rfind(' ', first);
  size_t start = blank == std::string_view::npos ? 0 : blank + 1;
  size_t end = value.find(' ', last);
  if (end == std::string_view::npos) end = value.size();
  std::string head(value.substr(0, start));
  std::string mid(head.empty() ? innerLead : std::string_view());
  mid += value.substr(start, end - start);
  std::string_view tail = value.substr(end);
  std::string encoded = head + coder.prefix + QEncodeText(mid, coder.from, coder.to) + "?=";
  encoded += tail;
  if (column + encoded.size() <= kMaxLine) return encoded;

  // Folded: the tail is encoded too, and the end of a long plain head (all of
  // it when it has no blank within reach) moves into the encoded text.
  mid += tail;
  // The head is cut where the word's first character would not fit behind
  // it (a UTF-8 character takes up to 12 places).
  const size_t firstWidth =
      QEncodeText(std::string_view(mid).substr(0, CharLength(mid, 0, coder.utf8)), coder.from, coder.to)
          .size();
  const size_t headLine = column + head.size() + coder.prefix.size() + 2;
  if ((headLine > 73 || headLine + firstWidth > kMaxLine) && !head.empty()) {
    // At least the head's last blank moves when the word does not fit.
    const long reach = std::min(72 - long(column + coder.prefix.size() + 2), long(head.size()) - 1);
    const size_t blank =
        reach > 0 ? std::string_view(head).substr(0, size_t(reach)).rfind(' ') : std::string::npos;
    const size_t keep = blank == std::string::npos ? 0 : blank + 1;
    mid = head.substr(keep) + mid;
    head.resize(keep);
    if (head.empty()) mid.insert(0, innerLead);
  }
  std::string out = head;
  column += head.size();
  AppendWords(coder, out, column, mid);
  return out;
}

// Address fields: the 8-bit words (with the blanks between them) are encoded
// and the addresses stay plain. A line that would pass the limit is folded at
// the blanks between the pieces, and a stretch too long for one line is split
// into several words.
std::string EncodeAddress(const TWordCoder& coder, std::string_view value, size_t column,
                          std::string_view innerLead, bool phrase = false) {
  struct Run {
    std::string_view text;
    bool blank, eightBit;
    bool inQuotes = false;  // a piece of a quoted name
    bool address = false;   // local@domain: never encoded
  };
  std::vector<Run> runs;
  // A TAB is white space to a decoder too: between two 8-bit words it would
  // be dropped, so it goes into the stretch with the blanks.
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  // In an address field quotes, parentheses, commas and angle brackets are
  // runs of their own (in a quoted name only its quotes): an encoded word
  // never reaches across a quoted name, a comment or the next address.
  bool quoted = false, angle = false;
  int comment = 0;
  auto isSpecial = [&](char c) {
    return !phrase && c && std::strchr(quoted ? "\"" : "\"(),<>", c);
  };
  for (size_t i = 0; i < value.size();) {
    bool blank = isBlank(value[i]);
    size_t j = i;
    bool eightBit = false;
    if (isSpecial(value[i])) {
      j = i + 1;
      switch (value[i]) {
        case '"': quoted = !quoted; break;
        case '<': angle = comment == 0; break;
        case '>': angle = false; break;
        case '(': ++comment; break;
        case ')': comment = std::max(comment - 1, 0); break;
        default: break;
      }
    } else {
      while (j < value.size() && isBlank(value[j]) == blank && !isSpecial(value[j])) {
        eightBit |= static_cast<unsigned char>(value[j]) >= 0x80;
        // In a quoted name a backslash takes the next character as text: an
        // escaped quote does not end the name.
        if (quoted && !phrase && value[j] == '\\' && j + 1 < value.size()) ++j;
        ++j;
      }
    }
    const std::string_view text = value.substr(i, j - i);
    // An encoded word of the value (one no allowed charset holds) is written
    // as it stands; plain text that starts one to a decoder would swallow the
    // words written after it, so in a phrase it is encoded as text.
    const bool lookalike = phrase && !blank && text.find("=?") != std::string_view::npos &&
                           !HoldsEncodedWord(text);
    // An address (in angle brackets, or bare with its "@") stays as it is:
    // 8-bit, it is UTF-8 (RFC 6532); inside an encoded word no reader finds it.
    const bool address = !phrase && !blank && !quoted && text != "\"" &&
                         (angle || (comment == 0 && text.find('@') != std::string_view::npos));
    runs.push_back({text, blank, (eightBit || lookalike) && !blank && !address,
                    quoted && text != "\"", address});
    i = j;
  }
  enum Kind { Plain, Fold, Words };
  struct Piece {
    Kind kind;
    std::string text;  // for Words the text to encode
  };
  std::vector<Piece> pieces;
  for (size_t i = 0; i < runs.size();) {
    if (!runs[i].eightBit) {
      std::string text(runs[i].text);
      if (runs[i].address && !coder.utf8 && AsciiPrefixLength(text) < text.size())
        text = ConvertKeepingUnassigned(text, coder.from, GetCSInfos().IndexOf("utf-8"));
      pieces.push_back({runs[i].blank ? Fold : Plain, std::move(text)});
      ++i;
      continue;
    }
    // The stretch takes further 8-bit words with the blanks between them,
    // and trailing blanks at the end of the value.
    size_t k = i;
    while (k + 2 < runs.size() && runs[k + 1].blank && runs[k + 2].eightBit) k += 2;
    if (k + 2 == runs.size() && runs[k + 1].blank) ++k;
    std::string_view stretch(runs[i].text.data(),
                             size_t(runs[k].text.data() + runs[k].text.size() - runs[i].text.data()));
    std::string after;
    // An encoded word must stand alone in a phrase; in an address field the
    // quotes, parentheses and commas around a name stay outside it. Within a
    // quoted name they are text: split off, they would stand glued to the
    // word, and readers leave such a word undecoded.
    const bool inQuotes = runs[i].inQuotes;
    if (!phrase && !inQuotes && std::strchr(" \"(,", stretch.front())) {
      pieces.push_back({Plain, std::string(1, stretch.front())});
      stretch.remove_prefix(1);
    } else if (pieces.empty()) {
      pieces.push_back({Words, std::string(innerLead)});
    }
    if (!phrase && !inQuotes && std::strchr(" \"),", stretch.back())) {
      after = stretch.back();
      stretch.remove_suffix(1);
    }
    if (!pieces.empty() && pieces.back().kind == Words) pieces.back().text += stretch;
    else pieces.push_back({Words, std::string(stretch)});
    if (!after.empty()) pieces.push_back({Plain, after});
    i = k + 1;
  }
  // Decoders drop the blanks between an encoded word the value keeps and a
  // new one: they go inside the new word, and the fold stays between them.
  for (size_t i = 1; i + 1 < pieces.size() && !phrase; ++i) {
    if (pieces[i].kind != Fold) continue;
    Piece& before = pieces[i - 1];
    Piece& next = pieces[i + 1];
    if (before.kind == Plain && next.kind == Words && before.text.ends_with("?=") &&
        HoldsEncodedWord(before.text))
      next.text.insert(0, pieces[i].text);
    else if (before.kind == Words && next.kind == Plain && next.text.starts_with("=?") &&
             HoldsEncodedWord(next.text))
      before.text += pieces[i].text;
  }
  auto width = [&coder](const Piece& p) {
    return p.kind == Words ? coder.prefix.size() + QEncodeText(p.text, coder.from, coder.to).size() + 2
                           : p.text.size();
  };
  size_t total = column;
  for (const Piece& p : pieces) total += width(p);
  std::string out;
  if (total <= kMaxLine) {
    for (const Piece& p : pieces)
      out += p.kind == Words ? coder.prefix + QEncodeText(p.text, coder.from, coder.to) + "?=" : p.text;
    return out;
  }
  bool lineHoldsText = false;  // never a line of blanks alone
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& p = pieces[i];
    if (p.kind == Fold && lineHoldsText) {
      size_t next = p.text.size();
      for (size_t j = i + 1; j < pieces.size() && pieces[j].kind != Fold; ++j) next += width(pieces[j]);
      if (column + next > kMaxLine) {
        out += "\r\n";
        column = 0;
        lineHoldsText = false;
      }
    }
    if (p.kind == Words) {
      size_t reserve = 0;
      for (size_t j = i + 1; j < pieces.size() && pieces[j].kind != Fold; ++j) reserve += width(pieces[j]);
      AppendWords(coder, out, column, p.text, reserve);
    } else {
      out += p.text;
      column += p.text.size();
    }
    lineHoldsText |= p.kind != Fold;
  }
  return out;
}

// A MIME field's value (Content-Type, Content-Disposition) with each raw
// 8-bit parameter value written in the RFC 2231 form, "name" also as the
// quoted encoded words that old readers take. The field is never encoded as
// one text: no reader would find its type or parameters any more.
std::string EncodeMimeParameters(std::string_view value, int from) {
  const int utf8 = GetCSInfos().IndexOf("utf-8");
  auto toUtf8 = [&](std::string_view t) {
    return Has8Bit(t) ? ConvertKeepingUnassigned(t, from, utf8) : std::string(t);
  };
  std::vector<std::string_view> pieces;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    if (quoted && value[i] == '\\') ++i;
    else if (value[i] == '"') quoted = !quoted;
    else if (value[i] == ';' && !quoted) {
      pieces.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(value.substr(start));
  auto nameOf = [](std::string_view piece) {
    const size_t eq = piece.find('=');
    return eq == std::string_view::npos ? std::string() : LowerCase(Trim(piece.substr(0, eq)));
  };
  // A parameter that has an RFC 2231 form already keeps its bytes, and so
  // does a boundary, which the body's delimiter lines spell.
  auto keptAsItIs = [&](const std::string& name) {
    if (name.empty() || name.back() == '*' || Has8Bit(name) || name == "boundary") return true;
    for (std::string_view piece : pieces)
      if (nameOf(piece).starts_with(name + "*")) return true;
    return false;
  };
  std::string out;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const std::string_view piece = pieces[k];
    if (k > 0) out += ';';
    const size_t eq = piece.find('=');
    const std::string name = eq == std::string_view::npos ? std::string() : Trim(piece.substr(0, eq));
    if (k == 0 || !Has8Bit(piece) || keptAsItIs(LowerCase(name))) {
      out += toUtf8(piece);
      continue;
    }
    std::string_view raw = TrimmedView(piece.substr(eq + 1));
    std::string bytes;
    if (!raw.empty() && raw.front() == '"') {
      for (size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        bytes += raw[i];
      }
    } else {
      bytes = raw;
    }
    const std::string text = toUtf8(bytes);
    if (SameText(name, "name")) {
      // Words of whole characters, each within a line.
      out += "\r\n " + name + "=\"";
      std::string word;
      for (size_t i = 0; i < text.size();) {
        const size_t len = CharLength(text, i, true);
        std::string piece8;
        for (size_t j = i; j < i + len; ++j) {
          const unsigned char c = text[j];
          if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
              std::strchr("!*+-/.", c))
            piece8 += char(c);
          else if (c == ' ')
            piece8 += '_';
          else
            piece8 += {'=', kHex[c >> 4], kHex[c & 15]};
        }
        if (!word.empty() && word.size() + piece8.size() > 60) {
          out += "=?utf-8?Q?" + word + "?=\r\n ";
          word.clear();
        }
        word += piece8;
        i += len;
      }
      out += "=?utf-8?Q?" + word + "?=\";";
    }
    // RFC 2231, in numbered pieces where one line would not hold it; a
    // "%XX" is never split.
    std::vector<std::string> chunks(1);
    for (unsigned char c : text) {
      std::string one(1, char(c));
      if (c <= ' ' || c >= 0x7F || std::strchr("*'%()<>@,;:\\\"/[]?=", c))
        one = {'%', kHex[c >> 4], kHex[c & 15]};
      if (chunks.back().size() + one.size() > 60) chunks.emplace_back();
      chunks.back() += one;
    }
    for (size_t n = 0; n < chunks.size(); ++n) {
      if (n > 0) out += ';';
      out += "\r\n " + name + (chunks.size() > 1 ? "*" + std::to_string(n) : std::string()) + "*=";
      if (n == 0) out += "utf-8''";
      out += chunks[n];
    }
  }
  return out;
}

}  // namespace

namespace {

// The charset of the encoded words for Text (in charset From): the first
// allowed one that holds it; where none does and charset 0 would lose
// characters, UTF-8, which holds them all. The result tells whether it came
// to that.
bool ChooseWordCharset(const TCharsets& charsets, std::string_view text, int from,
                       std::string& mime, int& to) {
  const TCSInfos& infos = GetCSInfos();
  const TCSInfo* best = nullptr;
  if (from == charsets.SourceIndex) {
    best = &charsets.BestCharset(text);
  } else {
    TCharsets other = charsets;
    other.SourceIndex = from;
    best = &other.BestCharset(text);
  }
  mime = best->MimeName;
  to = infos.IndexOf(mime);
  bool lossy = false;
  ConvertByIndex(text, from, to, lossy);
  if (!lossy) return false;
  const int utf8 = infos.IndexOf("utf-8");
  bool broken = false;
  ConvertByIndex(text, from, utf8, broken);
  if (!broken) {
    to = utf8;
    mime = "utf-8";
  }
  return true;
}

}  // namespace

THeaderFieldKind HeaderFieldKind(std::string_view name) {
  name = TrimmedView(name);
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  // The name between blanks, to be found as a whole word of a list.
  std::string key(1, ' ');
  key += LowerCase(TrimmedView(name));
  key += ' ';
  auto in = [&key](std::string_view list) { return list.find(key) != std::string_view::npos; };
  if (in(" from sender reply-to to cc bcc resent-from resent-sender resent-reply-to resent-to"
         " resent-cc resent-bcc mail-followup-to mail-reply-to disposition-notification-to"
         " return-receipt-to errors-to "))
    return hfAddress;
  if (in(" message-id references in-reply-to received date content-id resent-message-id"
         " resent-date return-path !mail from !rcpt to "))
    return hfVerbatim;
  if (in(" content-type content-disposition ")) return hfMime;
  return hfText;
}

bool HeaderCharsetsLack(const TCharsets& charsets, std::string_view text, int source) {
  if (!Has8Bit(text)) return false;
  std::string mime;
  int to = 0;
  return ChooseWordCharset(charsets, text, source < 0 ? charsets.SourceIndex : source, mime, to);
}

std::string EncodeHeaderValue(const TCharsets& charsets, std::string_view name,
                              std::string_view value, const THeaderEncoding& how,
                              bool* startsWithWord) {
  if (startsWithWord) *startsWithWord = false;
  if (!Has8Bit(value)) return std::string(value);
  const TCSInfos& infos = GetCSInfos();
  TWordCoder coder;
  const int given = how.source < 0 ? charsets.SourceIndex : how.source;
  coder.from = given;
  const THeaderFieldKind kind = HeaderFieldKind(name);
  // Message identifiers, dates and trace fields are never encoded: 8-bit, they
  // go as UTF-8 (RFC 6532).
  if (kind == hfVerbatim) return ConvertKeepingUnassigned(value, coder.from, infos.IndexOf("utf-8"));
  if (kind == hfMime) return EncodeMimeParameters(value, coder.from);
  // A byte the source charset has no character for keeps its value (as
  // ISO-8859-1 reads it) through UTF-8 rather than become "?".
  std::string widened;
  if (const TCSInfo* cs = infos.Items(coder.from); cs && cs->UnicodeKind == TCSInfo::ukTable) {
    bool lossy = false;
    ConvertByIndex(value, coder.from, infos.IndexOf("utf-8"), lossy);
    if (lossy) {
      coder.from = infos.IndexOf("utf-8");
      widened = ConvertKeepingUnassigned(value, given, coder.from);
      value = widened;
    }
  }
  std::string mime;
  ChooseWordCharset(charsets, value, coder.from, mime, coder.to);
  coder.prefix = "=?" + mime + "?Q?";
  const TCSInfo* source = infos.Items(coder.from);
  coder.utf8 = source && source->UnicodeKind == TCSInfo::ukUtf8;
  const size_t column = how.column < 0 ? name.size() : size_t(how.column);
  // A phrase that holds encoded words or text that looks like the start of
  // one is taken word by word, as an address field is.
  const bool address = kind == hfAddress;
  std::string out = address || value.find("=?") != std::string_view::npos
                        ? EncodeAddress(coder, value, column, how.innerLead, !address)
                        : EncodePhrase(coder, value, column, how.innerLead);
  if (startsWithWord) *startsWithWord = out.starts_with(coder.prefix);
  return out;
}

std::string EncodeHeader(const TCharsets& charsets, std::string_view line) {
  size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return std::string(line);
  std::string_view name = line.substr(0, colon + 2);
  std::string_view value = line.substr(colon + 2);
  if (!Has8Bit(value)) return std::string(line);
  return std::string(name) + EncodeHeaderValue(charsets, name, value, {}, nullptr);
}

bool EndsWithEncodedWord(const TCharsets& charsets, std::string_view line) {
  int state = 0;
  DecodeHeaderTo(line, charsets.SourceIndex, nullptr, &state);
  return state == 8;
}
